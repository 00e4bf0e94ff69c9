// The script of the page agent: a small object the host installs in its isolated world of a page
// (never the page's own world) to read a page in few calls and write it in one checked commit.
#pragma once

namespace dialora {

// An expression whose value is the agent object.
extern const char kPageAgentScript[];

}  // namespace dialora
