#pragma once
// Results of building a run's archive, shared by the archiver, the removal rules and the run
// pipeline.

inline constexpr int ARCHIVE_OK = 0;
inline constexpr int ARCHIVE_ERROR = -1;
inline constexpr int ARCHIVE_STOPPED = -2;
inline constexpr int STAGE_NOT_RUN = -3;  // the pipeline's value before the archive is built
inline constexpr int ARCHIVE_EMPTY_REMOVED = -4;
inline constexpr int ARCHIVE_EMPTY_NOT_FOUND = -5;
inline constexpr int ARCHIVE_EMPTY_NOT_REMOVED = -6;
