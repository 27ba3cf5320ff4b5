// SPDX-License-Identifier: MIT OR GPL-2.0
/*
 * A test I2C adapter for the real-kernel tier: 24C02-like EEPROMs at
 * chosen 7-bit addresses, each with an 8-bit address pointer kept across
 * transfers, behind a master_xfer adapter (the i2c core emulates SMBus on
 * it, as it does for bit-banged and most SoC adapters). Contents are
 * loaded from user space through the bus itself. The faults real buses
 * show are module parameters, writable at run time under
 * /sys/module/modscope_test_i2c/parameters/:
 *   present        the addresses that answer; any other is NACKed (ENXIO)
 *   busy           after each write transfer a chip NACKs this many
 *                  transfers: its write cycle, which starts at STOP
 *   write_protect  writes are ACKed and not stored
 *   no_combined    the adapter's quirks allow one message per transfer (no
 *                  repeated START): the i2c core refuses I2C_RDWR of two
 *                  messages, and the SMBus reads it builds from two, with
 *                  EOPNOTSUPP
 *   live_offset    a 16-bit value of the chip at 0x51 that the module
 *   live_a, live_b updates, as a module does its diagnostics: at this
 *                  offset (-1: none) it holds live_a and live_b by turns,
 *                  changing before every transfer, never inside one
 *   byte_io        a read message of more than one byte gets the first
 *                  byte and zeros, the pointer moving on by its length (a
 *                  module whose EEPROM a microcontroller emulates)
 */
#include <linux/errno.h>
#include <linux/i2c.h>
#include <linux/module.h>
#include <linux/moduleparam.h>

#define CHIP_ADDRESSES 128

struct chip {
	u8 memory[256];
	u8 pointer;
	int busy_left;
};

static struct chip chips[CHIP_ADDRESSES];

static int present[CHIP_ADDRESSES];
static int present_count;
module_param_array(present, int, &present_count, 0644);
MODULE_PARM_DESC(present, "7-bit addresses at which a chip answers");

static int busy;
module_param(busy, int, 0644);
MODULE_PARM_DESC(busy, "transfers NACKed after each write (write cycle)");

static int write_protect;
module_param(write_protect, int, 0644);
MODULE_PARM_DESC(write_protect, "writes are acknowledged but not stored");

static int live_offset = -1;
module_param(live_offset, int, 0644);
MODULE_PARM_DESC(live_offset, "offset of a 16-bit value at 0x51 that changes between transfers, -1 none");

static int live_a;
module_param(live_a, int, 0644);
static int live_b;
module_param(live_b, int, 0644);
static unsigned long live_turns;

static int byte_io;
module_param(byte_io, int, 0644);
MODULE_PARM_DESC(byte_io, "multi-byte reads give the first byte, then zeros");

static struct i2c_adapter_quirks test_quirks;

static int no_combined;

static int set_no_combined(const char *value, const struct kernel_param *kp)
{
	int rc = param_set_int(value, kp);

	if (rc == 0)
		test_quirks.max_num_msgs = no_combined ? 1 : 0;
	return rc;
}

static const struct kernel_param_ops no_combined_ops = {
	.set = set_no_combined,
	.get = param_get_int,
};
module_param_cb(no_combined, &no_combined_ops, &no_combined, 0644);
MODULE_PARM_DESC(no_combined, "one message per transfer: no repeated START");

static bool answers(u16 address)
{
	int i;

	for (i = 0; i < present_count; i++)
		if (present[i] == address)
			return true;
	return false;
}

/* The core holds the adapter for the whole transfer: the value moves
 * before it, never between its messages. */
static void move_live_value(void)
{
	int value = live_turns++ % 2 ? live_b : live_a;

	if (live_offset < 0 || live_offset > 254)
		return;
	chips[0x51].memory[live_offset] = (u8)(value >> 8);
	chips[0x51].memory[live_offset + 1] = (u8)value;
}

static int test_xfer(struct i2c_adapter *adapter, struct i2c_msg *msgs, int num)
{
	struct chip *written = NULL;
	int i, j;

	move_live_value();
	for (i = 0; i < num; i++) {
		struct i2c_msg *msg = &msgs[i];
		struct chip *chip;

		if ((msg->flags & I2C_M_TEN) || msg->addr >= CHIP_ADDRESSES || !answers(msg->addr))
			return -ENXIO;
		chip = &chips[msg->addr];
		if (chip->busy_left > 0) {
			chip->busy_left--;
			return -ENXIO;
		}
		if (msg->flags & I2C_M_RD) {
			for (j = 0; j < msg->len; j++)
				msg->buf[j] = byte_io && j > 0 ? 0 : chip->memory[(u8)(chip->pointer + j)];
			chip->pointer += msg->len;
		} else if (msg->len > 0) {
			chip->pointer = msg->buf[0];
			for (j = 1; j < msg->len; j++) {
				if (!write_protect)
					chip->memory[chip->pointer] = msg->buf[j];
				chip->pointer++;
			}
			if (msg->len > 1)
				written = chip;
		}
	}
	if (written)
		written->busy_left = busy;
	return num;
}

static u32 test_functionality(struct i2c_adapter *adapter)
{
	return I2C_FUNC_I2C | I2C_FUNC_SMBUS_EMUL;
}

static const struct i2c_algorithm test_algorithm = {
	.master_xfer = test_xfer,
	.functionality = test_functionality,
};

static struct i2c_adapter test_adapter = {
	.owner = THIS_MODULE,
	.class = I2C_CLASS_HWMON,
	.algo = &test_algorithm,
	.quirks = &test_quirks,
	.name = "modscope test adapter",
};

static int __init test_init(void)
{
	return i2c_add_adapter(&test_adapter);
}

static void __exit test_exit(void)
{
	i2c_del_adapter(&test_adapter);
}

module_init(test_init);
module_exit(test_exit);
MODULE_DESCRIPTION("Test I2C adapter with EEPROM-like chips for modscope's kernel tests");
MODULE_LICENSE("Dual MIT/GPL");
