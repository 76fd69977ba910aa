#pragma once

#include <string>
#include <vector>

// What the system offers for drawing web content, and the choices that follow from it. They
// are made at run time from what the machine reports, never fixed at build time: the same
// program runs on desktops with a GPU and on machines (virtual ones, remote sessions) that
// only have Mesa's software rasteriser. Plain files and the environment, no toolkit: a backend
// turns the answer into its engine's settings.
namespace quillmark::shell {

struct RenderNode {
    std::string name;     // "renderD128"
    std::string driver;   // the kernel driver behind it: "i915", "amdgpu", "vgem"...
    bool usable = false;  // the process may open /dev/dri/<name> for reading and writing
};

struct RenderFacts {
    std::vector<RenderNode> nodes;
    bool software_forced = false;  // LIBGL_ALWAYS_SOFTWARE asks Mesa for its software renderer
};

// The DRM render nodes listed under `sysfs_drm` (/sys/class/drm) with their drivers, whether
// `device_folder` (/dev/dri) lets this process open them, and the environment's say.
RenderFacts read_render_facts(const std::string& sysfs_drm = "/sys/class/drm",
                              const std::string& device_folder = "/dev/dri");

// Whether GL would run on a GPU. Without a usable render node of a real GPU driver every GL
// context is Mesa's llvmpipe, and the engine's accelerated compositing then draws each frame
// on the CPU through it: slower than the engine's own CPU painting, and tens of megabytes more
// in each web process for its threads and buffers. To check a machine by hand:
//   ls -l /dev/dri/renderD*                            (none: no GPU this process can use)
//   readlink /sys/class/drm/renderD128/device/driver   (vgem, vkms: virtual, no GPU behind)
//   eglinfo -B | grep -i renderer                      ("llvmpipe": software)
bool hardware_rendering(const RenderFacts& facts);

// hardware_rendering() for this machine, read once.
bool hardware_rendering_here();

}  // namespace quillmark::shell
