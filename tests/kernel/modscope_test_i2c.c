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

static int test_xfer(struct i2c_adapter *adapter, struct i2c_msg *msgs, int num)
{
	struct chip *written = NULL;
	int i, j;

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
				msg->buf[j] = chip->memory[chip->pointer++];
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
