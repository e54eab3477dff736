#pragma once
#include <filesystem>
#include <vector>

#include <QDBusConnection>

namespace pindle {

class Opener;

// Shows files selected in the desktop's file manager (the FileManager1 interface on the
// session bus); where no file manager answers, opens the folder of the first one instead, a
// moment later. Nothing for an empty list. `opener` must outlive the answer.
void showInFileManager(const std::vector<std::filesystem::path>& items, Opener& opener,
                       const QDBusConnection& bus = QDBusConnection::sessionBus());

}  // namespace pindle
