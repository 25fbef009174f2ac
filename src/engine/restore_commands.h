#pragma once
// --list-points, --restore and --verify: the backups of a task found where the task puts them
// (or in the folder of --restore-from, with no program folder), restored or checked with
// progress on a terminal and Stop on Ctrl+C.
#include <QString>
#include <optional>

#include "engine/command_line.h"
#include "engine/headless_host.h"
#include "restore/archive_source.h"
#include "shared/clock.h"

// The place a --restore-from or --fleet names, with the password of a server or bucket with a
// login: HOARDKEEP_SERVER_PASSWORD, else asked on the terminal. Empty, told, when it cannot be read.
std::optional<ArchiveSource> SourceFromCommandLine(const QString& text, const HeadlessOutput& out);

// The password for encrypted archives: the task's own, else HOARDKEEP_PASSWORD, else asked on the
// terminal once an archive needs one.
int ListPoints(const QString& programFolder, const CommandLine& cmd, const IClock& clock,
               const HeadlessOutput& output = HeadlessOutput::Standard());
int RestorePointOfTask(const QString& programFolder, const CommandLine& cmd, const IClock& clock,
                       const HeadlessOutput& output = HeadlessOutput::Standard());
int VerifyTask(const QString& programFolder, const CommandLine& cmd, const IClock& clock,
               const HeadlessOutput& output = HeadlessOutput::Standard());
