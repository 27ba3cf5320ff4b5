#!/usr/bin/env python3
"""Writes the sample module images in this folder. Run it after changing it;
the images are committed so that nothing needs Python to use them."""
import struct
from pathlib import Path

HERE = Path(__file__).resolve().parent


def text(s, width):
    b = s.encode("ascii")
    assert len(b) <= width
    return b + b" " * (width - len(b))


def checksum(page, start, end):
    return sum(page[start:end]) & 0xFF


def id_page(connector, t3, t6, encoding, br, lengths, vendor, oui, pn, rev, wavelength,
            sn, date, diag_type, options=0x1A, enhanced=0xF0, compliance=0x03):
    p = bytearray(256)
    p[0] = 0x03  # SFP or SFP+
    p[1] = 0x04  # serial ID defined by two-wire interface
    p[2] = connector
    p[3] = t3
    p[6] = t6
    p[11] = encoding
    p[12] = br
    p[14], p[15], p[16], p[17], p[18], p[19] = lengths
    p[20:36] = text(vendor, 16)
    p[37:40] = bytes(oui)
    p[40:56] = text(pn, 16)
    p[56:60] = text(rev, 4)
    p[60:62] = struct.pack(">H", wavelength)
    p[63] = checksum(p, 0, 63)
    p[65] = options
    p[68:84] = text(sn, 16)
    p[84:92] = text(date, 8)
    p[92] = diag_type
    p[93] = enhanced
    p[94] = compliance
    p[95] = checksum(p, 64, 95)
    return p


def u16(value):
    return struct.pack(">H", value)


def s16(value):
    return struct.pack(">h", value)


def diag_page(live):
    """Thresholds of a typical 850/1310 nm SFP+, internally calibrated."""
    p = bytearray(256)
    blocks = [
        # high alarm, low alarm, high warning, low warning (raw counts)
        (s16(75 * 256), s16(-5 * 256), s16(70 * 256), s16(0)),   # degC
        (u16(36300), u16(29700), u16(34600), u16(31300)),        # 100 uV
        (u16(7500), u16(1000), u16(6000), u16(1500)),            # 2 uA
        (u16(10000), u16(1259), u16(7943), u16(1585)),           # 0.1 uW
        (u16(10000), u16(102), u16(7943), u16(162)),             # 0.1 uW
    ]
    for k, block in enumerate(blocks):
        p[8 * k:8 * k + 8] = b"".join(block)
    # Calibration constants for an internally calibrated module: Rx_PWR(1)
    # = 1.0, all slopes 1.0, offsets and the other coefficients 0.
    p[68:72] = struct.pack(">f", 1.0)
    for slope in (76, 80, 84, 88):
        p[slope:slope + 2] = u16(0x0100)
    p[95] = checksum(p, 0, 95)
    temperature, vcc, bias, tx, rx = live
    p[96:98] = s16(int(temperature * 256))
    p[98:100] = u16(vcc)
    p[100:102] = u16(bias)
    p[102:104] = u16(tx)
    p[104:106] = u16(rx)
    return p


def f32(value):
    return struct.unpack(">f", struct.pack(">f", value))[0]


def bits_float(b):
    """A constant as the module stores it; NaN and infinity count as 0."""
    if (b[0] & 0x7F) == 0x7F and (b[1] & 0x80):
        return 0.0
    return struct.unpack(">f", bytes(b))[0]


def external_count(page, k, raw):
    """The count an externally calibrated module means by raw, for
    quantity k (0 temperature .. 4 RX power), with the page's constants."""
    if k == 4:
        x = f32(raw)
        acc = bits_float(page[56:60])
        for i in range(1, 5):
            acc = f32(acc * x)
            acc = f32(acc + bits_float(page[56 + 4 * i:60 + 4 * i]))
        if acc != acc or acc <= 0:
            return 0
        if acc >= 65535:
            return 65535
        return int(acc) + (1 if acc - int(acc) >= 0.5 else 0)
    at = {0: 84, 1: 88, 2: 76, 3: 80}[k]
    slope = struct.unpack(">H", page[at:at + 2])[0]
    offset = struct.unpack(">h", page[at + 2:at + 4])[0]
    p = raw * slope
    q = (p + 128) // 256 if p >= 0 else -((-p + 128) // 256)
    low, high = (-32768, 32767) if k == 0 else (0, 65535)
    return min(max(q + offset, low), high)


def raw_for(page, k, count):
    """The raw count of quantity k whose conversion comes closest to count."""
    values = range(-32768, 32768) if k == 0 else range(65536)
    return min(values, key=lambda raw: (abs(external_count(page, k, raw) - count), raw))


def ext_diag_page(live):
    """An externally calibrated 1310 nm SFP: its temperature sensor reads
    10 degC high, supply and bias need a slope, TX power a slope and an
    offset, RX power a quadratic; thresholds and live values are the
    converter's counts, made here from the values they stand for."""
    p = bytearray(256)
    p[56:60] = struct.pack(">f", 0.0)      # Rx_PWR(4)
    p[60:64] = struct.pack(">f", 0.0)      # Rx_PWR(3)
    p[64:68] = struct.pack(">f", 1.2e-7)   # Rx_PWR(2)
    p[68:72] = struct.pack(">f", 0.15378)  # Rx_PWR(1)
    p[72:76] = struct.pack(">f", 1.5)      # Rx_PWR(0)
    p[76:80] = u16(0x0140) + s16(0)        # TX bias: 1.25
    p[80:84] = u16(0x0156) + s16(2)        # TX power
    p[84:88] = u16(0x0100) + s16(-2560)    # temperature: -10 degC
    p[88:92] = u16(0x0102) + s16(0)        # supply
    # high alarm, low alarm, high warning, low warning, in the units' counts
    blocks = [
        (90 * 256, -45 * 256, 85 * 256, -40 * 256),  # 1/256 degC
        (36000, 30000, 35000, 31000),                # 100 uV
        (30000, 500, 27500, 1000),                   # 2 uA
        (7943, 794, 6310, 1000),                     # 0.1 uW
        (7943, 50, 6310, 79),                        # 0.1 uW
    ]
    for k, block in enumerate(blocks):
        pack = s16 if k == 0 else u16
        p[8 * k:8 * k + 8] = b"".join(pack(raw_for(p, k, value)) for value in block)
    for k, raw in enumerate(live):
        p[96 + 2 * k:98 + 2 * k] = (s16 if k == 0 else u16)(raw)
    p[95] = checksum(p, 0, 95)
    return p


def main():
    sr = id_page(connector=0x07, t3=0x10, t6=0x00, encoding=0x06, br=0x67,
                 lengths=(0, 0, 8, 3, 40, 30), vendor="ACME OPTICS", oui=(0x00, 0x17, 0x6A),
                 pn="SFP-10G-SR", rev="A", wavelength=850, sn="AC1905120042",
                 date="190512", diag_type=0x68)
    sr_diag = diag_page((33.5, 33000, 3400, 6000, 5000))
    (HERE / "sr-10g-lc.bin").write_bytes(bytes(sr + sr_diag))

    copper = id_page(connector=0x22, t3=0x00, t6=0x08, encoding=0x01, br=0x0D,
                     lengths=(0, 0, 0, 0, 100, 0), vendor="ACME COPPER",
                     oui=(0x00, 0x17, 0x6A), pn="SFP-1G-T", rev="1.0", wavelength=0,
                     sn="AT2103300007", date="210330", diag_type=0x00, options=0x10,
                     enhanced=0x00, compliance=0x00)
    (HERE / "copper-1g-rj45.bin").write_bytes(bytes(copper))

    lr = id_page(connector=0x07, t3=0x20, t6=0x00, encoding=0x06, br=0x67,
                 lengths=(10, 100, 0, 0, 0, 0), vendor="ACME OPTICS", oui=(0x00, 0x17, 0x6A),
                 pn="SFP-10G-LR", rev="B", wavelength=1310, sn="AC2011020815",
                 date="201102", diag_type=0x68)
    lr[63] = (lr[63] + 1) & 0xFF  # as if a byte of the base ID area had flipped
    lr_diag = diag_page((41.25, 32700, 16200, 5800, 3100))
    (HERE / "bad-cc-base.bin").write_bytes(bytes(lr + lr_diag))

    # Byte 92 = 0x58: diagnostics, externally calibrated, average power.
    ext = id_page(connector=0x07, t3=0x00, t6=0x02, encoding=0x01, br=0x0D,
                  lengths=(10, 100, 55, 55, 0, 0), vendor="ACME OPTICS", oui=(0x00, 0x17, 0x6A),
                  pn="SFP-1G-LX-EC", rev="C", wavelength=1310, sn="AC2207140133",
                  date="220714", diag_type=0x58)
    # Raw: 47.50 degC, 32800, 2800, 2300 and 1000 counts.
    ext_diag = ext_diag_page((0x2F80, 32800, 2800, 2300, 1000))
    (HERE / "ext-cal-lx.bin").write_bytes(bytes(ext + ext_diag))


if __name__ == "__main__":
    main()
