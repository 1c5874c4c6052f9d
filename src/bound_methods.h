#pragma once
// The methods the page can reach on App, by the names it calls them: App::boundMethods, listed once
// in bound_methods.cpp beside their definitions.
#include <functional>
#include <string>

#include "platform/bridge.h"

// For tests and the fuzzer: the same table with the same argument checks, whose entries hand their
// name and converted arguments (as a JSON list) to `record` instead of running App's method, and
// reply with an empty result of the method's type.
using RecordCall =
    std::function<void(const std::string& method, const platform::bridge::json& args)>;
platform::bridge::Methods recordingMethods(RecordCall record);
