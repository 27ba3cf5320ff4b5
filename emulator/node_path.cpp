// Which path is which node: the emulated one, another i2c-dev node, or no
// node at all, as the kernel would resolve the path.

#include "entries.h"

#include "modsim.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace modsim {
namespace {

// The path as the kernel resolves it: relative to dir, with "." and ".."
// and repeated slashes folded and every symbolic link followed. The node
// itself need not exist (it does not, on a machine without a cage).
int resolve(int dir, const char *path, char *out, size_t size)
{
    char pending[2 * PATH_MAX], next[2 * PATH_MAX];
    if (path[0] == '/')
        snprintf(pending, sizeof pending, "%s", path);
    else {
        char base[PATH_MAX];
        if (dir == AT_FDCWD) {
            if (!getcwd(base, sizeof base))
                return -1;
        } else {
            char link[64];
            snprintf(link, sizeof link, "/proc/self/fd/%d", dir);
            ssize_t n = readlink(link, base, sizeof base - 1);
            if (n < 0)
                return -1;
            base[n] = 0;
        }
        snprintf(pending, sizeof pending, "%s/%s", base, path);
    }
    char result[PATH_MAX] = "";
    size_t used = 0;
    int links = 0;
    const char *p = pending;
    while (*p) {
        while (*p == '/')
            p++;
        if (!*p)
            break;
        size_t length = strcspn(p, "/");
        const char *rest = p + length;
        if (length == 1 && p[0] == '.') {
            p = rest;
            continue;
        }
        if (length == 2 && p[0] == '.' && p[1] == '.') {
            while (used > 0 && result[used - 1] != '/')
                used--;
            if (used > 0)
                used--;
            result[used] = 0;
            p = rest;
            continue;
        }
        if (used + 1 + length >= sizeof result)
            return -1;
        size_t before = used;
        result[used++] = '/';
        memcpy(result + used, p, length);
        used += length;
        result[used] = 0;
        char target[PATH_MAX];
        ssize_t n = readlink(result, target, sizeof target - 1);
        if (n >= 0) {
            if (++links > 40)
                return -1;
            target[n] = 0;
            snprintf(next, sizeof next, "%s%s", target, rest);
            memcpy(pending, next, sizeof pending);
            p = pending;
            used = target[0] == '/' ? 0 : before;
            result[used] = 0;
            continue;
        }
        p = rest;
    }
    snprintf(out, size, "%s", used ? result : "/");
    return 0;
}

// i2c-dev's character devices, whatever their names.
enum { I2C_DEV_MAJOR = 89 };

// The emulated nodes: the first always, the others where configured.
const char *device_path[BUS_MAX];
char device_resolved[BUS_MAX][PATH_MAX];

} // namespace

void set_emulated_node(int bus, const char *path)
{
    device_path[bus] = path;
    if (resolve(AT_FDCWD, path, device_resolved[bus], sizeof device_resolved[bus]) != 0)
        snprintf(device_resolved[bus], sizeof device_resolved[bus], "%s", path);
}

const char *bus_variable(const char *name, int bus)
{
    if (bus == 0)
        return getenv(name);
    char numbered[64];
    snprintf(numbered, sizeof numbered, "%s_%d", name, bus);
    return getenv(numbered);
}

// A library's constructor (libselinux's, in ls and sed) may open files
// before the emulator's own has run: the nodes are then taken from the
// environment here.
static void know_node(void)
{
    if (device_path[0])
        return;
    for (int bus = 0; bus < BUS_MAX; bus++) {
        const char *device = bus_variable("MODSIM_DEVICE", bus);
        if (device && *device)
            set_emulated_node(bus, device);
        else if (bus == 0)
            set_emulated_node(bus, MODSIM_DEFAULT_DEVICE);
    }
}

const char *emulated_node(void)
{
    know_node();
    return device_path[0];
}

// Any i2c-dev node but the emulated one is a real bus: on a router the
// cage's own, on a PC a memory module's SPD EEPROM or a monitor's EDID,
// either of which answers at 0x50.
node_kind which_node(int dir, const char *path, int *bus)
{
    if (!path)
        return NOT_A_NODE;
    know_node();
    int found = 0;
    for (int b = 0; b < BUS_MAX; b++)
        if (device_path[b] && strcmp(path, device_path[b]) == 0) {
            found = 1;
            if (bus)
                *bus = b;
            break;
        }
    if (found)
        return EMULATED_NODE;
    char resolved[PATH_MAX];
    if (resolve(dir, path, resolved, sizeof resolved) != 0)
        snprintf(resolved, sizeof resolved, "%s", path);
    for (int b = 0; b < BUS_MAX; b++)
        if (device_path[b] && strcmp(resolved, device_resolved[b]) == 0) {
            if (bus)
                *bus = b;
            return EMULATED_NODE;
        }
    if (strncmp(resolved, "/dev/i2c-", 9) == 0)
        return OTHER_NODE;
    struct stat st;
    if (fstatat(dir, path, &st, 0) == 0 && S_ISCHR(st.st_mode) && major(st.st_rdev) == I2C_DEV_MAJOR)
        return OTHER_NODE;
    return NOT_A_NODE;
}

bool is_i2c_dev_descriptor(int fd)
{
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && major(st.st_rdev) == I2C_DEV_MAJOR;
}

} // namespace modsim
