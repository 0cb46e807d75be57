#pragma once

#include <string>

// The window tests' world: an Xvfb of their own (its display number chosen by the server), a temporary home
// and configuration folder so the user's settings are never touched, and wxWidgets started with the
// program's application object, as far as its OnInit.
namespace kxtest {

// The temporary home folder of this test process.
const std::string& HomeFolder();

}  // namespace kxtest
