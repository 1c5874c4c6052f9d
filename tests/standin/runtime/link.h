#pragma once
// The stand-in runtime's side of its link to the harness (tests/standin/harness.mjs), which holds
// the page in a real Chromium: one TCP connection on loopback, one JSON object a line each way. A
// line may be followed by raw bytes that it announces with "length" (a response's body).
//
// Everything the harness sends is handed to the environment's thread through a hidden window of
// that thread, so events reach the client only from its own message loop, as with the runtime.
#include <windows.h>

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace standin {

// Made on the thread that creates the environment; false when the harness cannot be reached.
bool startLink(std::string* error);
bool onOwnerThread();

// To the harness; body (may be empty) follows the line when given.
void send(nlohmann::json message, const std::string& body = {});

// Runs fn later on the environment's thread, from its message loop: completion handlers and
// events never run inside the call that caused them.
void later(std::function<void()> fn);

// What the harness sends, on the environment's thread.
void setReceiver(std::function<void(const nlohmann::json&)> receive);

// A line on the process's standard error and in the harness's record.
void log(const std::string& line);

}  // namespace standin
