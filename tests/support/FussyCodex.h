#pragma once
#include <filesystem>
#include <string>

#include "support/TempDir.h"

namespace pindle::test {

// A Codex of another version, as strict about its command line as the real one: it knows none
// of the feature names `--enable`/`--disable` can take and refuses to start on one, takes
// `-c key=value` overrides whatever their key, and refuses any other switch. Once started as
// the app server it reads the three request lines and answers the one with id 2 with `reply`
// (one JSON line). What it refused goes to standard error, as Codex's own message does.
inline void writeFussyCodex(const std::filesystem::path& path, const std::string& reply) {
    writeFile(path, "#!/bin/sh\n"
                    "while [ $# -gt 0 ]; do\n"
                    "  case \"$1\" in\n"
                    "    --enable|--disable) echo \"Error: Unknown feature flag: $2\" >&2; exit 1 ;;\n"
                    "    -c) [ $# -ge 2 ] || exit 2; shift 2 ;;\n"
                    "    app-server) shift; break ;;\n"
                    "    *) echo \"error: unexpected argument '$1' found\" >&2; exit 2 ;;\n"
                    "  esac\n"
                    "done\n"
                    "[ $# -eq 0 ] || exit 2\n"
                    "read a; read b; read c\n"
                    "echo '{\"id\":1,\"result\":{}}'\n"
                    "cat <<'REPLY'\n" + reply + "\nREPLY\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

}  // namespace pindle::test
