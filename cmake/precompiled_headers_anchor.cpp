// The one source of a precompiled header's host library: the header is what it is built for.
