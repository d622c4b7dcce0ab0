/*
 * Records a folder tree as sorted maps that a test can compare with ==. One form keeps a kind and
 * a hash or link target for each entry, the other the bytes of regular files.
 */
#include "support/tree_snapshot.h"

#include "library/internal_entry_names.h"
#include "support/test_files.h"

#include <QByteArray>
#include <QCryptographicHash>

namespace velvo::testing {

namespace fs = std::filesystem;

TreeSnapshot snapshotTree(const fs::path& directory) {
    TreeSnapshot tree;
    for (auto it = fs::recursive_directory_iterator(directory);
         it != fs::recursive_directory_iterator(); ++it) {
        std::string relative = fs::relative(it->path(), directory).string();
        // The prefix is matched from the start of the relative path, so it applies at the top of
        // the tree, not to nested names.
        if (relative.starts_with(customWorkPrefix)) {
            if (it->is_directory()) {
                // Skipping the entry alone would still walk into the folder and record its
                // contents.
                it.disable_recursion_pending();
            }
            continue;
        }
        // Links are tested first because is_directory follows them: a link to a folder would
        // otherwise be recorded as "dir".
        if (it->is_symlink()) {
            tree[relative] = "link " + fs::read_symlink(it->path()).string();
        } else if (it->is_directory()) {
            tree[relative] = "dir";
        } else {
            const std::string bytes = readBytes(it->path());
            tree[relative] = "file " + QCryptographicHash::hash(QByteArray::fromStdString(bytes),
                                                                QCryptographicHash::Sha256)
                                           .toHex()
                                           .toStdString();
        }
    }
    return tree;
}

std::map<std::string, std::string> treeContents(const fs::path& folder) {
    std::map<std::string, std::string> contents;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            contents[fs::relative(entry.path(), folder).string()] = readBytes(entry.path());
        }
    }
    return contents;
}

} // namespace velvo::testing
