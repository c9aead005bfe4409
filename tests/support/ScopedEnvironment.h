#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#endif

namespace pingarnya::testing {

// One variable of this process's environment set (or, with a null value, removed) for a
// scope, and put back as it was afterwards. Main thread only.
class TScopedEnvironment {
public:
    TScopedEnvironment(const char* AName, const char* AValue) : FName(AName) {
        if (const char* old = std::getenv(AName)) FOld = old;
        Set(AValue);
    }
    ~TScopedEnvironment() { Set(FOld ? FOld->c_str() : nullptr); }
    TScopedEnvironment(const TScopedEnvironment&) = delete;
    TScopedEnvironment& operator=(const TScopedEnvironment&) = delete;

private:
    void Set(const char* AValue) {
#ifdef _WIN32
        // Both the C run-time's copy and the system's, which the program reads.
        _putenv_s(FName.c_str(), AValue ? AValue : "");
        SetEnvironmentVariableA(FName.c_str(), AValue);
#else
        if (AValue) {
            ::setenv(FName.c_str(), AValue, 1);
        } else {
            ::unsetenv(FName.c_str());
        }
#endif
    }

    std::string FName;
    std::optional<std::string> FOld;
};

// An installed copy's folders (XDG's config and state homes, Windows' APPDATA) all in AFolder,
// so that a window made without a config.ini beside it never touches the user's own.
class TScopedUserFolders {
public:
    explicit TScopedUserFolders(std::string AFolder) : Folder(std::move(AFolder)) {}
    const std::string Folder;

private:
    TScopedEnvironment FConfigHome{"XDG_CONFIG_HOME", Folder.c_str()};
    TScopedEnvironment FStateHome{"XDG_STATE_HOME", Folder.c_str()};
    TScopedEnvironment FAppData{"APPDATA", Folder.c_str()};
};

}  // namespace pingarnya::testing
