#include "settings/program_state.h"

ProgramState::ProgramState() = default;

ProgramState::~ProgramState() = default;

RunSubject ProgramState::RunningTask() const { return {run.task_row, run.task_name, texts.lng_warning_task}; }
