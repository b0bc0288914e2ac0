#pragma once
// The Hugging Face Hub cache, as the disk walk measured it: one item per model, dataset or space.
#include <optional>
#include <string>

#include "platform/Paths.h"
#include "scan/Finding.h"
#include "scan/ScanNode.h"

namespace ostrilan::Providers {

// "HUGGINGFACE_HUB_CACHE" when set and not empty, else "HF_HOME" + "/hub" when that is set and not
// empty, else `home` + "/.cache/huggingface/hub". Read afresh on every call.
std::string huggingFaceHubDirectory(const std::string& home);
std::string huggingFaceHubDirectory(); // with the user's home folder

// The finding "huggingface-hub" for the repository folders under the cache's node of `tree`, or
// nothing (no tree, no node whose path is exactly `hubFolder`, no repository). Sizes and dates come
// from the tree; only each repository's "snapshots" folder is listed on disk.
std::optional<Finding> huggingFaceHub(const ScanNode::Ptr& tree,
                                      const std::string& hubFolder = huggingFaceHubDirectory());

} // namespace ostrilan::Providers
