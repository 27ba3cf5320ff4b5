// Opens the bus device through each entry a C library may route an open
// through, and reads one byte on each descriptor: a witness that the
// emulated bus sees them all.

#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <unistd.h>

extern "C" int __open_2(const char *, int);
extern "C" int __open64_2(const char *, int);
extern "C" int __openat_2(int, const char *, int);
extern "C" int __openat64_2(int, const char *, int);

static void probe(const char *entry, int fd)
{
    i2c_smbus_data data;
    i2c_smbus_ioctl_data args = {I2C_SMBUS_READ, 0x3f, I2C_SMBUS_BYTE_DATA, &data};
    if (fd < 0 || ioctl(fd, I2C_SLAVE, 0x50) < 0 || ioctl(fd, I2C_SMBUS, &args) < 0) {
        printf("%s: failed\n", entry);
        return;
    }
    printf("%s: 0x%02x\n", entry, data.byte);
    close(fd);
}

int main(int argc, char **argv)
{
    const char *path = argc > 1 ? argv[1] : MODSCOPE_DEVICE_PATH;
    probe("open", open(path, O_RDWR));
    probe("open64", open64(path, O_RDWR));
    probe("openat", openat(AT_FDCWD, path, O_RDWR));
    probe("openat64", openat64(AT_FDCWD, path, O_RDWR));
    probe("__open_2", __open_2(path, O_RDWR));
    probe("__open64_2", __open64_2(path, O_RDWR));
    probe("__openat_2", __openat_2(AT_FDCWD, path, O_RDWR));
    probe("__openat64_2", __openat64_2(AT_FDCWD, path, O_RDWR));
    return 0;
}
