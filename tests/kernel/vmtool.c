/* The guest's helper in the real-kernel tier.
 *   vmtool load DEVICE ADDRESS FILE smbus|i2c
 *       writes a 256-byte image into the chip at ADDRESS: one SMBus
 *       byte-data write per byte (an SMBus-only adapter), or plain writes
 *       of an offset and 16 bytes (an adapter with plain I2C).
 *   vmtool runas UID PROGRAM [ARGUMENT]...
 *       runs PROGRAM as an unprivileged user.
 *   vmtool poll DEVICE ADDRESS OFFSET combined|split
 *       another user of the bus, as the kernel's SFP driver polls: reads
 *       one byte at OFFSET every 10 ms, with one combined transfer (or, on
 *       an adapter without repeated START, an offset write and a read of
 *       its own), until SIGTERM; then prints how many reads succeeded and
 *       how many failed.
 *   vmtool tear DEVICE ADDRESS OFFSET A B COUNT combined|split
 *       the control of the live-value scenarios: reads the 16-bit value at
 *       OFFSET COUNT times as two single bytes, MSB then LSB, and prints
 *       how many of them were neither A nor B: values the module never
 *       held, which show that the value moves between transfers. Each
 *       byte is an SMBus byte-data read, or, on an adapter without
 *       repeated START, a read from the address counter after an offset
 *       write.
 *   vmtool repeat RUNS INPUT REFERENCE ALTERNATIVE -- PROGRAM [ARGUMENT]...
 *       runs PROGRAM RUNS times in /tmp, standard input from INPUT, and
 *       prints how many runs differed from the reference run in REFERENCE
 *       (its stdout, stderr and status files): standard error and status
 *       the same bytes, standard output those of REFERENCE/stdout or of
 *       ALTERNATIVE ("-" for none). One process a run, where a shell loop
 *       would start several for each, under an emulated CPU.
 */
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

static int load(const char *device, const char *address_text, const char *path, const char *how)
{
    unsigned char image[256];
    FILE *file = fopen(path, "rb");
    if (!file || fread(image, 1, sizeof image, file) != sizeof image) {
        fprintf(stderr, "vmtool: %s: not a 256-byte image\n", path);
        return 1;
    }
    fclose(file);
    int fd = open(device, O_RDWR);
    if (fd < 0 || ioctl(fd, I2C_SLAVE, strtol(address_text, NULL, 0)) < 0) {
        fprintf(stderr, "vmtool: %s: %s\n", device, strerror(errno));
        return 1;
    }
    int smbus = strcmp(how, "smbus") == 0;
    for (int offset = 0; offset < 256; offset += smbus ? 1 : 16) {
        int rc;
        if (smbus) {
            union i2c_smbus_data data;
            data.byte = image[offset];
            struct i2c_smbus_ioctl_data args = {I2C_SMBUS_WRITE, (unsigned char)offset,
                                                I2C_SMBUS_BYTE_DATA, &data};
            rc = ioctl(fd, I2C_SMBUS, &args);
        } else {
            unsigned char chunk[17];
            chunk[0] = (unsigned char)offset;
            memcpy(chunk + 1, image + offset, 16);
            rc = write(fd, chunk, sizeof chunk) == (ssize_t)sizeof chunk ? 0 : -1;
        }
        if (rc < 0) {
            fprintf(stderr, "vmtool: writing offset %d: %s\n", offset, strerror(errno));
            return 1;
        }
    }
    close(fd);
    return 0;
}

static volatile sig_atomic_t stopping;

static void stop(int signal_number)
{
    (void)signal_number;
    stopping = 1;
}

static int poll_bus(const char *device, const char *address_text, const char *offset_text,
                    const char *how)
{
    int address = (int)strtol(address_text, NULL, 0);
    unsigned char offset = (unsigned char)strtol(offset_text, NULL, 0);
    int combined = strcmp(how, "combined") == 0;
    int fd = open(device, O_RDWR);
    if (fd < 0 || (!combined && ioctl(fd, I2C_SLAVE, address) < 0)) {
        fprintf(stderr, "vmtool: %s: %s\n", device, strerror(errno));
        return 1;
    }
    signal(SIGTERM, stop);
    long ok = 0, failed = 0;
    while (!stopping) {
        unsigned char value;
        int rc;
        if (combined) {
            struct i2c_msg msgs[2] = {{(unsigned short)address, 0, 1, &offset},
                                      {(unsigned short)address, I2C_M_RD, 1, &value}};
            struct i2c_rdwr_ioctl_data transfer = {msgs, 2};
            rc = ioctl(fd, I2C_RDWR, &transfer) == 2 ? 0 : -1;
        } else
            rc = write(fd, &offset, 1) == 1 && read(fd, &value, 1) == 1 ? 0 : -1;
        if (rc == 0)
            ok++;
        else
            failed++;
        // A kernel without working sleeps would turn the poller into a
        // hammer: say so rather than poll at another rate.
        if (usleep(10000) != 0 && errno != EINTR) {
            perror("vmtool: usleep");
            return 1;
        }
    }
    printf("poller ok=%ld failed=%ld\n", ok, failed);
    return 0;
}

/* One byte by SMBus, or from the address counter where the offset has
 * been written (split: an adapter without repeated START). */
static int single_byte(int fd, int offset, int split)
{
    unsigned char at = (unsigned char)offset, value;
    if (split)
        return read(fd, &value, 1) == 1 ? value : -1;
    union i2c_smbus_data data;
    struct i2c_smbus_ioctl_data args = {I2C_SMBUS_READ, at, I2C_SMBUS_BYTE_DATA, &data};
    return ioctl(fd, I2C_SMBUS, &args) < 0 ? -1 : data.byte;
}

static int tear(char **argv)
{
    const char *device = argv[2];
    int offset = (int)strtol(argv[4], NULL, 0);
    long a = strtol(argv[5], NULL, 0), b = strtol(argv[6], NULL, 0), count = strtol(argv[7], NULL, 0);
    int split = strcmp(argv[8], "split") == 0;
    int fd = open(device, O_RDWR);
    if (fd < 0 || ioctl(fd, I2C_SLAVE, strtol(argv[3], NULL, 0)) < 0) {
        fprintf(stderr, "vmtool: %s: %s\n", device, strerror(errno));
        return 1;
    }
    long torn = 0;
    for (long i = 0; i < count; i++) {
        unsigned char at = (unsigned char)offset;
        if (split && write(fd, &at, 1) != 1) {
            fprintf(stderr, "vmtool: writing offset %d: %s\n", offset, strerror(errno));
            return 1;
        }
        int msb = single_byte(fd, offset, split);
        int lsb = single_byte(fd, offset + 1, split);
        if (msb < 0 || lsb < 0) {
            fprintf(stderr, "vmtool: reading offset %d: %s\n", offset, strerror(errno));
            return 1;
        }
        long value = msb << 8 | lsb;
        if (value != a && value != b)
            torn++;
    }
    printf("control reads=%ld torn=%ld\n", count, torn);
    return 0;
}

/* The whole of a file, or NULL; *size its length. */
static char *slurp(const char *path, size_t *size)
{
    FILE *file = fopen(path, "rb");
    if (!file)
        return NULL;
    size_t capacity = 4096, used = 0;
    char *data = malloc(capacity);
    size_t n;
    while (data && (n = fread(data + used, 1, capacity - used, file)) > 0) {
        used += n;
        if (used == capacity)
            data = realloc(data, capacity *= 2);
    }
    fclose(file);
    *size = used;
    return data;
}

static int same_file(const char *a, const char *b)
{
    size_t na = 0, nb = 0;
    char *da = slurp(a, &na), *db = slurp(b, &nb);
    int same = da && db && na == nb && memcmp(da, db, na) == 0;
    free(da);
    free(db);
    return same;
}

static int repeat(int argc, char **argv)
{
    long runs = atol(argv[2]);
    const char *input = argv[3], *reference = argv[4], *alternative = argv[5];
    char **program = argv + 7;
    char ref_out[512], ref_err[512], ref_status[512];
    snprintf(ref_out, sizeof ref_out, "%s/stdout", reference);
    snprintf(ref_err, sizeof ref_err, "%s/stderr", reference);
    snprintf(ref_status, sizeof ref_status, "%s/status", reference);
    size_t n = 0;
    char *status_text = slurp(ref_status, &n);
    if (!status_text) {
        fprintf(stderr, "vmtool: %s: %s\n", ref_status, strerror(errno));
        return 1;
    }
    int expected = atoi(status_text);
    free(status_text);
    long differing = 0;
    for (long run = 0; run < runs; run++) {
        pid_t pid = fork();
        if (pid < 0) {
            perror("vmtool: fork");
            return 1;
        }
        if (pid == 0) {
            int in = open(input, O_RDONLY);
            int out = open("/tmp/repeat.out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int err = open("/tmp/repeat.err", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (in < 0 || out < 0 || err < 0 || chdir("/tmp") != 0)
                _exit(126);
            dup2(in, 0);
            dup2(out, 1);
            dup2(err, 2);
            close(in);
            close(out);
            close(err);
            execv(program[0], program);
            _exit(127);
        }
        int wstatus = 0;
        if (waitpid(pid, &wstatus, 0) != pid)
            return 1;
        int status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
        int out_same = same_file("/tmp/repeat.out", ref_out) ||
                       (strcmp(alternative, "-") != 0 && same_file("/tmp/repeat.out", alternative));
        if (!out_same || !same_file("/tmp/repeat.err", ref_err) || status != expected)
            differing++;
    }
    (void)argc;
    printf("runs=%ld differing=%ld\n", runs, differing);
    return 0;
}

int main(int argc, char **argv)
{
    if (argc == 6 && strcmp(argv[1], "load") == 0)
        return load(argv[2], argv[3], argv[4], argv[5]);
    if (argc >= 4 && strcmp(argv[1], "runas") == 0) {
        uid_t uid = (uid_t)atoi(argv[2]);
        if (setgroups(0, NULL) != 0 || setgid(uid) != 0 || setuid(uid) != 0) {
            perror("vmtool: runas");
            return 126;
        }
        execv(argv[3], argv + 3);
        perror("vmtool: exec");
        return 127;
    }
    if (argc == 6 && strcmp(argv[1], "poll") == 0)
        return poll_bus(argv[2], argv[3], argv[4], argv[5]);
    if (argc == 9 && strcmp(argv[1], "tear") == 0)
        return tear(argv);
    if (argc >= 8 && strcmp(argv[1], "repeat") == 0 && strcmp(argv[6], "--") == 0)
        return repeat(argc, argv);
    fprintf(stderr, "usage: vmtool load DEVICE ADDRESS FILE smbus|i2c | runas UID PROGRAM ARGS... |"
                    " poll DEVICE ADDRESS OFFSET combined|split | tear DEVICE ADDRESS OFFSET A B COUNT combined|split |"
                    " repeat RUNS INPUT REFERENCE ALTERNATIVE -- PROGRAM ARGS...\n");
    return 2;
}
