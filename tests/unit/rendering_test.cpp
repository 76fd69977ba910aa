/*
 * Builds a throwaway device tree, lets read_render_facts turn it into RenderFacts, and checks both
 * those facts and the verdict hardware_rendering draws from them. Machine supplies the tree, so
 * the results don't depend on the GPU of the computer running the tests. LIBGL_ALWAYS_SOFTWARE
 * belongs to the whole process, so the fixture clears it around each test.
 */
#include "shell/rendering/rendering.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "support/temporary_folder.hpp"

using quillmark::shell::hardware_rendering;
using quillmark::shell::read_render_facts;
using quillmark::shell::RenderFacts;
using quillmark::testing::TemporaryFolder;

namespace {

// A /sys/class/drm and a /dev/dri of the test's own.
struct Machine {
    // Members are initialised in declaration order, so this has to stay above the two paths built
    // from it.
    TemporaryFolder root;
    std::string sysfs = root / "sys/class/drm";
    std::string dev = root / "dev/dri";

    Machine() {
        std::filesystem::create_directories(sysfs);
        std::filesystem::create_directories(dev);
    }
    // A node as the kernel lists it: <sysfs>/<name>/device/driver -> .../drivers/<driver>,
    // with its device file when `openable`.
    void node(const std::string& name, const std::string& driver, bool openable = true) {
        std::filesystem::create_directories(sysfs + "/" + name + "/device");
        if (!driver.empty()) {
            // Nothing is created at the target, so the link dangles and the driver's name can come
            // only from the last component of the link's path.
            std::filesystem::create_directory_symlink("../../../bus/pci/drivers/" + driver,
                                                      sysfs + "/" + name + "/device/driver");
        }
        // An empty ordinary file is enough to be opened; without it the node is listed in sysfs
        // but can't be used.
        if (openable) std::ofstream(dev + "/" + name) << "";
    }
    RenderFacts facts() const { return read_render_facts(sysfs, dev); }
};

class RenderingTest : public ::testing::Test {
  protected:
    void SetUp() override { unsetenv("LIBGL_ALWAYS_SOFTWARE"); }
    void TearDown() override { unsetenv("LIBGL_ALWAYS_SOFTWARE"); }
};

TEST_F(RenderingTest, ReadsTheRenderNodesTheirDriversAndWhetherTheyOpen) {
    Machine machine;
    // Created out of order on purpose: the facts are expected sorted by name, with renderD128
    // first.
    machine.node("renderD129", "vgem");
    machine.node("renderD128", "i915");
    machine.node("renderD130", "amdgpu", /*openable=*/false);
    machine.node("card0", "i915");  // a display node, not a render node
    RenderFacts facts = machine.facts();
    ASSERT_EQ(facts.nodes.size(), 3u);
    EXPECT_EQ(facts.nodes[0].name, "renderD128");
    EXPECT_EQ(facts.nodes[0].driver, "i915");
    EXPECT_TRUE(facts.nodes[0].usable);
    EXPECT_EQ(facts.nodes[1].driver, "vgem");
    EXPECT_EQ(facts.nodes[2].driver, "amdgpu");
    EXPECT_FALSE(facts.nodes[2].usable);
    EXPECT_FALSE(facts.software_forced);

    // A missing sysfs folder gives an empty list, not an error.
    EXPECT_TRUE(read_render_facts(machine.root / "missing", machine.dev).nodes.empty());
}

TEST_F(RenderingTest, HardwareOnlyWithAUsableNodeOfARealGpuDriver) {
    struct Node {
        const char* name;
        const char* driver;
        bool openable;
    };
    // One usable node with a real driver is enough, even when a virtual node sorts before it. Of
    // the variable's values, "1" and "YES" force software, while "0", an empty string and "never"
    // leave the hardware in use.
    struct Case {
        const char* what;
        std::vector<Node> nodes;
        const char* libgl_always_software;  // nullptr: unset
        bool hardware;
    } cases[] = {
        {"no render node (a virtual machine, Xvfb in a container)", {}, nullptr, false},
        {"a GPU", {{"renderD128", "i915", true}}, nullptr, true},
        {"virtual GEM: no GPU behind it", {{"renderD128", "vgem", true}}, nullptr, false},
        {"virtual KMS", {{"renderD128", "vkms", true}}, nullptr, false},
        {"a GPU this process may not open", {{"renderD128", "amdgpu", false}}, nullptr, false},
        {"a node without a driver", {{"renderD128", "", true}}, nullptr, false},
        {"a GPU beside a virtual node",
         {{"renderD128", "vgem", true}, {"renderD129", "amdgpu", true}},
         nullptr,
         true},
        {"software asked for", {{"renderD128", "i915", true}}, "1", false},
        {"software asked for, spelt YES", {{"renderD128", "i915", true}}, "YES", false},
        {"software declined", {{"renderD128", "i915", true}}, "0", true},
        {"software variable empty", {{"renderD128", "i915", true}}, "", true},
        {"software variable not a yes", {{"renderD128", "i915", true}}, "never", true},
    };
    for (const auto& c : cases) {
        // A fresh tree for each case, so that nodes of an earlier one don't count. The variable
        // has to be set before the facts are read below.
        Machine machine;
        for (const auto& node : c.nodes) machine.node(node.name, node.driver, node.openable);
        if (c.libgl_always_software) {
            setenv("LIBGL_ALWAYS_SOFTWARE", c.libgl_always_software, 1);
        } else {
            // SetUp runs once for the whole test, not once per case, so a value set by an earlier
            // case would otherwise still be there.
            unsetenv("LIBGL_ALWAYS_SOFTWARE");
        }
        EXPECT_EQ(hardware_rendering(machine.facts()), c.hardware) << c.what;
    }
}

}  // namespace
