/*
 * Gives each result enumeration from shared/codes.h a stream operator, so gtest, which looks for
 * operator<< on a value's type, prints these values as plain numbers in a failed check's message.
 */
#pragma once
// Stage results print as their numbers in test messages.
#include <ostream>

#include "shared/codes.h"
// The cast yields the enumerator's underlying integer, so a message reads as that number, to be
// matched against shared/codes.h.
inline std::ostream& operator<<(std::ostream& out, ArchiveResult r) { return out << static_cast<int>(r); }
inline std::ostream& operator<<(std::ostream& out, FtpResult r) { return out << static_cast<int>(r); }
inline std::ostream& operator<<(std::ostream& out, DiscResult r) { return out << static_cast<int>(r); }
inline std::ostream& operator<<(std::ostream& out, FolderCopyScore r) { return out << static_cast<int>(r); }
inline std::ostream& operator<<(std::ostream& out, TaskReadiness r) { return out << static_cast<int>(r); }
inline std::ostream& operator<<(std::ostream& out, TaskStatus r) { return out << static_cast<int>(r); }
inline std::ostream& operator<<(std::ostream& out, Destination r) { return out << static_cast<int>(r); }
