// The add-on's two browser commands as the native host runs them: the command object named by
// the browser Extensions entry is made from its registration, asked for its state and run.
#pragma once

#include <string>

#include "platform/com/com.h"

namespace dialora {

// The Extensions entries of the toolbar button and of the Help entry.
inline constexpr char kButtonEntry[] = "{17E4E4BE-5C31-4751-8D58-076E258D2EBE}";
inline constexpr char kAboutEntry[] = "{59B94D08-9359-4AF2-907A-62945E86FAE7}";

// Runs the command of Extensions entry `entry`: reads its ClsidExtension, loads the class's
// library, makes the object, gives QueryStatus one command and calls Exec. Returns Exec's
// result; a failure before Exec gives E_FAIL (or the loader's result) with `error` set.
com::HRESULT RunBrowserCommand(const std::string& entry, std::string* error);

// Answers one message of the extension: {"command":"settings"} runs the button,
// {"command":"about"} the Help entry. The reply is {"result":<Exec's result>} or
// {"error":"<why>"}.
std::string HandleExtensionMessage(const std::string& message);

}  // namespace dialora
