#pragma once
// --list-points, --restore and --verify: the backups of a task found where the task puts them
// (or in the folder of --restore-from, with no program folder), restored or checked with
// progress on a terminal and Stop on Ctrl+C.
#include <QString>

#include "engine/command_line.h"
#include "engine/headless_host.h"
#include "shared/clock.h"

struct ArchiveSource;

// The password of a --restore-from (or --fleet) server or bucket with a login:
// HOARDKEEP_SERVER_PASSWORD, else asked on the terminal.
void AskServerPassword(ArchiveSource* source);

// The password for encrypted archives: the task's own, else HOARDKEEP_PASSWORD, else asked on the
// terminal once an archive needs one.
int ListPoints(const QString& programFolder, const CommandLine& cmd, const IClock& clock,
               const HeadlessOutput& output = HeadlessOutput::Standard());
int RestorePointOfTask(const QString& programFolder, const CommandLine& cmd, const IClock& clock,
                       const HeadlessOutput& output = HeadlessOutput::Standard());
int VerifyTask(const QString& programFolder, const CommandLine& cmd, const IClock& clock,
               const HeadlessOutput& output = HeadlessOutput::Standard());
