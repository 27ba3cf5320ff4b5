// Opens the bus device through each entry a C library may route an open
// through, and reads one byte on each descriptor: a witness that the
// emulated bus sees them all. Then streams on the node: one opened for
// update and read through its descriptor, and transfers of the stream's own
// with no address bound, which go to address 0. With "freopen" it reopens
// standard output onto the node.

#include <errno.h>
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <stdio.h>
#include <string.h>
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

static void stream_probe(const char *entry, FILE *stream)
{
    if (!stream) {
        printf("%s: failed\n", entry);
        return;
    }
    probe(entry, dup(fileno(stream)));
    fclose(stream);
}

static const char *error_name(int error)
{
    switch (error) {
    case ENXIO: return "ENXIO";
    case EEXIST: return "EEXIST";
    case 0: return "no error";
    default: return strerror(error);
    }
}

int main(int argc, char **argv)
{
    const char *path = argc > 1 ? argv[1] : MODSCOPE_DEVICE_PATH;
    if (argc > 2 && strcmp(argv[2], "freopen") == 0) {
        if (!freopen(path, "w", stdout))
            return 1;
        return 0;
    }
    probe("open", open(path, O_RDWR));
    probe("open64", open64(path, O_RDWR));
    probe("openat", openat(AT_FDCWD, path, O_RDWR));
    probe("openat64", openat64(AT_FDCWD, path, O_RDWR));
    probe("__open_2", __open_2(path, O_RDWR));
    probe("__open64_2", __open64_2(path, O_RDWR));
    probe("__openat_2", __openat_2(AT_FDCWD, path, O_RDWR));
    probe("__openat64_2", __openat64_2(AT_FDCWD, path, O_RDWR));
    stream_probe("fopen", fopen(path, "r+"));
    stream_probe("fopen64", fopen64(path, "r+"));

    FILE *out = fopen(path, "w");
    errno = 0;
    int written = out && fputs("x", out) >= 0 && fflush(out) == 0;
    printf("fopen w, a byte to address 0: %s\n", written ? "written" : error_name(errno));
    if (out)
        fclose(out);
    FILE *in = fopen(path, "re");
    errno = 0;
    printf("fopen r, a byte from address 0: %s\n", in && fgetc(in) != EOF ? "read" : error_name(errno));
    if (in)
        fclose(in);
    errno = 0;
    printf("fopen wx: %s\n", fopen(path, "wx") ? "opened" : error_name(errno));
    return 0;
}
