/* Probes the i2c-dev semantics the emulator must share with the kernel:
 * access modes, descriptors copied by dup, word and I2C-block reads, the write cycle after a
 * multi-byte write, failed reads, transfer caps, malformed requests, and
 * paths that reach the node another way, streams on the node. One line per probe; run on the
 * real kernel and on the emulated bus, the two outputs must be the same.
 * The module at 0x50 must NACK for two transfers after each write.
 * Usage: bus_probe DEVICE SCRATCH_DIR
 *        bus_probe DEVICE SCRATCH_DIR smbus   (an SMBus-only adapter: its
 *        functionality, plain transfers and an address nothing answers)
 */
#include <errno.h>
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

static const char *name(int error)
{
    switch (error) {
    case EBADF: return "EBADF";
    case EINVAL: return "EINVAL";
    case EFAULT: return "EFAULT";
    case ENXIO: return "ENXIO";
    case EIO: return "EIO";
    case EREMOTEIO: return "EREMOTEIO";
    case EOPNOTSUPP: return "EOPNOTSUPP";
    case EBUSY: return "EBUSY";
    case ENOENT: return "ENOENT";
    case EEXIST: return "EEXIST";
    default: return "other";
    }
}

static void report(const char *probe, long rc)
{
    if (rc < 0)
        printf("%s: %s\n", probe, name(errno));
    else
        printf("%s: %ld\n", probe, rc);
}

static int byte_at(int fd, int offset)
{
    union i2c_smbus_data data;
    struct i2c_smbus_ioctl_data args = {I2C_SMBUS_READ, (unsigned char)offset, I2C_SMBUS_BYTE_DATA, &data};
    int rc = ioctl(fd, I2C_SMBUS, &args);
    return rc < 0 ? rc : data.byte;
}

/* A word read: the byte at the lower offset is the word's low half. */
static void word_at(int fd, int offset, const char *probe)
{
    union i2c_smbus_data data;
    struct i2c_smbus_ioctl_data args = {I2C_SMBUS_READ, (unsigned char)offset, I2C_SMBUS_WORD_DATA, &data};
    if (ioctl(fd, I2C_SMBUS, &args) < 0)
        report(probe, -1);
    else
        printf("%s: 0x%04x\n", probe, data.word);
}

/* An I2C-block read of length bytes: block[0] asks for the length. */
static void block_at(int fd, int offset, int length, const char *probe)
{
    union i2c_smbus_data data;
    memset(&data, 0xaa, sizeof data);
    data.block[0] = (unsigned char)length;
    struct i2c_smbus_ioctl_data args = {I2C_SMBUS_READ, (unsigned char)offset, I2C_SMBUS_I2C_BLOCK_DATA, &data};
    if (ioctl(fd, I2C_SMBUS, &args) < 0) {
        report(probe, -1);
        return;
    }
    printf("%s: length %d,", probe, data.block[0]);
    for (int i = 1; i <= length && i <= I2C_SMBUS_BLOCK_MAX; i++)
        printf(" %02x", data.block[i]);
    printf("\n");
}

static int smbus_only(const char *device)
{
    unsigned char byte = 0;
    unsigned long funcs = 0;
    int fd = open(device, O_RDWR);
    report("I2C_FUNCS", ioctl(fd, I2C_FUNCS, &funcs));
    printf("functionality: %#lx\n", funcs);
    report("bind 0x50", ioctl(fd, I2C_SLAVE, 0x50));
    report("byte 3", byte_at(fd, 3));
    word_at(fd, 20, "word at 20");
    block_at(fd, 20, 4, "I2C block of 4 at 20");
    report("offset write", write(fd, &byte, 1));
    report("read", read(fd, &byte, 1));
    struct i2c_msg msg = {0x50, I2C_M_RD, 1, &byte};
    struct i2c_rdwr_ioctl_data one = {&msg, 1};
    report("I2C_RDWR", ioctl(fd, I2C_RDWR, &one));
    report("bind 0x58 (no module)", ioctl(fd, I2C_SLAVE, 0x58));
    report("byte 0 of no module", byte_at(fd, 0));
    close(fd);
    return 0;
}

int main(int argc, char **argv)
{
    if (argc != 3 && argc != 4)
        return 2;
    const char *device = argv[1];
    unsigned char buffer[9000];
    setvbuf(stdout, NULL, _IONBF, 0); /* each line out before the next probe, crash or not */
    if (argc == 4)
        return strcmp(argv[3], "smbus") == 0 ? smbus_only(device) : 2;

    int ro = open(device, O_RDONLY);
    report("open read-only", ro < 0 ? -1 : 0);
    ioctl(ro, I2C_SLAVE, 0x50);
    report("write on a read-only descriptor", write(ro, "\0", 1));
    report("smbus on a read-only descriptor", byte_at(ro, 3));
    close(ro);

    int fd = open(device, O_RDWR);
    report("bind 0x50", ioctl(fd, I2C_SLAVE, 0x50));
    int copy = dup(fd);
    report("byte 3 through dup", byte_at(copy, 3));
    report("bind 0x51 through dup", ioctl(copy, I2C_SLAVE, 0x51));
    report("byte 3 through the original, bound by dup", byte_at(fd, 3));
    close(copy);
    int high = fcntl(fd, F_DUPFD, 20);
    report("F_DUPFD at 20 or above", high >= 20 ? 0 : -1);
    report("bind 0x50 through F_DUPFD", ioctl(high, I2C_SLAVE, 0x50));
    report("byte 3 through the original, bound by F_DUPFD", byte_at(fd, 3));
    close(high);
    report("byte 3 after the copies are closed", byte_at(fd, 3));
    word_at(fd, 20, "word at 20");
    word_at(fd, 255, "word at 255");
    block_at(fd, 20, 4, "I2C block of 4 at 20");
    block_at(fd, 20, 33, "I2C block of 33 at 20");

    unsigned long funcs = 0;
    report("I2C_FUNCS", ioctl(fd, I2C_FUNCS, &funcs));
    printf("functionality: %#lx\n", funcs);

    /* A write of an offset and three bytes: the write cycle starts at
       STOP, so all three go in and the next two transfers NACK. */
    const unsigned char page_write[] = {0x70, 0x11, 0x22, 0x33};
    report("write of three bytes", write(fd, page_write, sizeof page_write));
    report("byte 0x70 during the write cycle", byte_at(fd, 0x70));
    report("byte 0x71 during the write cycle", byte_at(fd, 0x71));
    report("byte 0x72 after the write cycle", byte_at(fd, 0x72));

    /* Reads: the caller's buffer is filled only by a read that succeeds;
       a read is capped at 8192 bytes. */
    report("bind 0x52 (no module)", ioctl(fd, I2C_SLAVE, 0x52));
    memset(buffer, 0xaa, 16);
    report("read of 16 bytes from no module", read(fd, buffer, 16));
    printf("buffer after the failed read: %02x %02x\n", buffer[0], buffer[15]);
    report("byte 0 of no module", byte_at(fd, 0));
    report("bind 0x50 again", ioctl(fd, I2C_SLAVE, 0x50));
    report("offset write", write(fd, "\0", 1));
    report("read of 9000 bytes", read(fd, buffer, sizeof buffer));
    report("bind 0x80", ioctl(fd, I2C_SLAVE, 0x80));

    /* Malformed requests. */
    struct i2c_smbus_ioctl_data no_data = {I2C_SMBUS_READ, 0, I2C_SMBUS_BYTE_DATA, NULL};
    report("SMBus read without a data record", ioctl(fd, I2C_SMBUS, &no_data));
    union i2c_smbus_data data;
    struct i2c_smbus_ioctl_data bad_size = {I2C_SMBUS_READ, 0, 99, &data};
    report("SMBus transfer of an unknown size", ioctl(fd, I2C_SMBUS, &bad_size));
    struct i2c_smbus_ioctl_data bad_direction = {7, 0, I2C_SMBUS_BYTE_DATA, &data};
    report("SMBus transfer of an unknown direction", ioctl(fd, I2C_SMBUS, &bad_direction));
    struct i2c_msg msgs[43];
    memset(msgs, 0, sizeof msgs);
    for (int i = 0; i < 43; i++) {
        msgs[i].addr = 0x50;
        msgs[i].flags = I2C_M_RD;
        msgs[i].len = 1;
        msgs[i].buf = buffer + i;
    }
    struct i2c_rdwr_ioctl_data none = {msgs, 0};
    report("I2C_RDWR of no message", ioctl(fd, I2C_RDWR, &none));
    struct i2c_rdwr_ioctl_data too_many = {msgs, 43};
    report("I2C_RDWR of 43 messages", ioctl(fd, I2C_RDWR, &too_many));
    struct i2c_rdwr_ioctl_data many = {msgs, 42};
    report("I2C_RDWR of 42 messages", ioctl(fd, I2C_RDWR, &many));
    close(fd);

    /* The node by another path: doubled slashes, a dot, a symbolic link. */
    char path[256];
    const char *slash = strrchr(device, '/');
    snprintf(path, sizeof path, "%.*s//./%s", (int)(slash - device), device, slash + 1);
    int other = open(path, O_RDWR);
    report("open with doubled slashes", other < 0 ? -1 : 0);
    ioctl(other, I2C_SLAVE, 0x50);
    report("byte 3 through it", byte_at(other, 3));
    close(other);
    snprintf(path, sizeof path, "%s/cage", argv[2]);
    unlink(path);
    report("symbolic link to the node", symlink(device, path));
    other = open(path, O_RDWR);
    ioctl(other, I2C_SLAVE, 0x50);
    report("byte 3 through the link", byte_at(other, 3));
    close(other);
    unlink(path);

    /* Streams on the node: fopen opens it as open does, and with no
     * address bound the stream's own transfers go to address 0. */
    FILE *stream = fopen(device, "w");
    report("fopen for writing", stream ? 0 : -1);
    if (stream) {
        errno = 0;
        fputc('x', stream);
        report("fflush of a byte to address 0", fflush(stream));
        report("fclose after it", fclose(stream));
    }
    stream = fopen(device, "r");
    report("fopen for reading", stream ? 0 : -1);
    if (stream) {
        errno = 0;
        report("fgetc from address 0", fgetc(stream));
        fclose(stream);
    }
    errno = 0;
    report("fopen with x", fopen(device, "wx") ? 0 : -1);
    return 0;
}
