// The real speech voice: a Debian text-to-speech engine (espeak-ng) run as a process of its
// own, the text handed over on its input, never through a shell. Without the engine the voice
// logs once and stays silent.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/speech.h"

namespace ps {

// program: the engine to run (looked up on PATH when it has no folder).
std::unique_ptr<Speech> MakeQtSpeech(std::function<void(const std::string&)> log,
                                     const std::string& program = "espeak-ng");

}  // namespace ps
