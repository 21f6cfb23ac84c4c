#pragma once
// The file choosers the file prompts browse with, as the prompt commands and the channel
// frame's file rows prepare them: each opens in the script folder.

#include "platform/OperatorPrompts.h"

namespace FilePromptRequests {

// PROMPTFORNVRFILE and the frame's NVR parameter file row.
OperatorPrompts::FileRequest nvrFile(const QString &scriptPath);
// PROMPTFORCOLLECTION; caption: the collection's caption.
OperatorPrompts::FileRequest collection(const QString &caption, const QString &scriptPath);
// PROMPTFORFILE.
OperatorPrompts::FileRequest dataFile(const QString &scriptPath);

} // namespace FilePromptRequests
