/*
 * Serves settings from a map: Update lets the change work on a copy from Read and stores it only
 * when the change returns true.
 */
#include "tests/doubles/MemorySettingsStore.h"

StoreResult MemorySettingsStore::Read(std::string_view rootName, RegKey& root) const {
    if (failure_ != ERROR_SUCCESS)
        return {failure_, "the store was told to fail"};
    const auto it = roots_.find(rootName);
    // A root not stored yet reads as a fresh RegKey of that name, with success.
    root = it == roots_.end() ? RegKey(std::string(rootName), "") : it->second;
    return {};
}

StoreResult MemorySettingsStore::Update(std::string_view rootName,
                                        const std::function<bool(RegKey&)>& change) {
    RegKey root;
    StoreResult result = Read(rootName, root);
    if (result.code != ERROR_SUCCESS)
        return result;
    if (change(root)) {
        roots_.insert_or_assign(std::string(rootName), std::move(root));
        ++writes_;
    }
    return {};
}
