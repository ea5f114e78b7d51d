#pragma once
// The one privilege the receiver may be given, and what a privileged start
// must not take from the user's environment.
//
// The installed program carries the file capability cap_net_bind_service so
// that any user can listen on port 85. Such a start runs in the kernel's
// secure-execution mode (AT_SECURE): the loader then ignores LD_* itself,
// but Qt and the libraries it loads still read paths to code from the
// environment, and the capability would be lent to whatever they load.

#include <string>
#include <vector>

namespace platform {

// Whether the kernel started this process with more privilege than its user
// holds (a file capability, set-user-ID or set-group-ID).
bool SecureExecution();

// In secure-execution mode, removes from the environment every variable that
// makes Qt, or a library it loads here, load code from a folder or file the
// user names, and from the command line Qt's -platformpluginpath; variables
// that only choose among installed plugins (QT_QPA_PLATFORM,
// QT_QPA_PLATFORMTHEME, QT_STYLE_OVERRIDE, ...) stay. Silent. Outside
// secure-execution mode nothing changes. Call before Qt starts.
void ForgetCodePathsWhenPrivileged(int& argc, char** argv);

// The removal itself, whatever the mode (tests).
void ForgetCodePaths(int& argc, char** argv);
// The variables ForgetCodePaths removes.
const std::vector<std::string>& CodePathVariables();

// Gives up cap_net_bind_service in the effective, permitted and inheritable
// sets (and so the ambient set) of every thread of the process, for good;
// once the station's listener is bound, nothing else needs a port below
// 1024. Nothing happens when the process does not hold it. Returns false,
// with |failure| saying why, when some thread still holds it afterwards.
bool GiveUpPortPrivilege(std::wstring* failure = nullptr);

// Whether any thread of the process still holds cap_net_bind_service in
// one of those sets (tests).
bool HoldsPortPrivilege();

} // namespace platform
