/*
 * Finds out whether GL would reach a GPU, in two steps: one fills a RenderFacts from the
 * environment and two folders, the other judges that value alone, so either can be given other
 * input. The last function joins them and keeps the answer.
 */
#include "shell/rendering/rendering.hpp"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace quillmark::shell {
namespace {

// Kernel drivers that provide a render node with no GPU behind it.
constexpr const char* kVirtualDrivers[] = {"vgem", "vkms"};

// Read as Mesa reads it: "1", "true", "y" or "yes" in any case; anything else is no.
bool software_forced_by_environment() {
    const char* value = std::getenv("LIBGL_ALWAYS_SOFTWARE");
    if (!value) return false;
    for (const char* yes : {"1", "true", "y", "yes"})
        if (strcasecmp(value, yes) == 0) return true;
    return false;
}

}  // namespace

RenderFacts read_render_facts(const std::string& sysfs_drm, const std::string& device_folder) {
    namespace fs = std::filesystem;
    RenderFacts facts;
    facts.software_forced = software_forced_by_environment();
    std::error_code error;
    // A folder that cannot be read ends the loop without throwing; with no nodes found,
    // hardware_rendering() says no.
    for (fs::directory_iterator it(sysfs_drm, error), end; !error && it != end;
         it.increment(error)) {
        std::string name = it->path().filename().string();
        if (name.rfind("renderD", 0) != 0) continue;
        RenderNode node;
        node.name = name;
        std::error_code ignored;
        // The last part of the link's target is the driver's name. An unreadable link leaves it
        // empty, and hardware_rendering() passes over such a node.
        fs::path driver = fs::read_symlink(it->path() / "device" / "driver", ignored);
        node.driver = driver.filename().string();
        std::string device = device_folder + "/" + name;
        node.usable = access(device.c_str(), R_OK | W_OK) == 0;
        facts.nodes.push_back(std::move(node));
    }
    // Directory order is unspecified; sorting makes the list repeatable.
    std::sort(facts.nodes.begin(), facts.nodes.end(),
              [](const RenderNode& a, const RenderNode& b) { return a.name < b.name; });
    return facts;
}

bool hardware_rendering(const RenderFacts& facts) {
    if (facts.software_forced) return false;
    return std::any_of(facts.nodes.begin(), facts.nodes.end(), [](const RenderNode& node) {
        if (!node.usable || node.driver.empty()) return false;
        return std::none_of(std::begin(kVirtualDrivers), std::end(kVirtualDrivers),
                            [&](const char* driver) { return node.driver == driver; });
    });
}

bool hardware_rendering_here() {
    // Initialised once, even with several threads calling; later changes to the environment or
    // devices go unseen.
    static const bool hardware = hardware_rendering(read_render_facts());
    return hardware;
}

}  // namespace quillmark::shell
