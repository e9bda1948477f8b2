#pragma once
// The end of every unrecoverable error in the libraries: a box with "Error <file>:<line>" (and
// the text after an empty line), captioned with the application's name, then the process ends
// with exit code 1. A report nested in two others shows nothing more and ends the process.
namespace QV::GP {

[[noreturn]] void fatalError(const char* sourceFile, int line, const char* text = nullptr);

using FatalPreHook = void (*)(const char* sourceFile, int line, const char* text);
using FatalPostHook = void (*)();
// Called before and after the box; null removes a hook.
void setFatalHooks(FatalPreHook pre, FatalPostHook post);

}  // namespace QV::GP
