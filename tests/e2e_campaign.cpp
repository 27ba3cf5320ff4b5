// A seeded campaign of random and hostile module images, option sequences
// and answers. Whatever a module holds, the programs end with 0 or 1, write
// nothing into it but a checksum byte the operator confirmed, and print
// nothing but their documented line forms.
//
// MODSCOPE_CAMPAIGN_SEED and MODSCOPE_CAMPAIGN_RUNS reproduce or widen a run.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <random>
#include <regex>
#include <sstream>

#include "harness.h"

namespace {

// One trial: what the module holds, the bus fault to inject, the options and the text typed at the
// questions. The checks compare the programs' output against this same record, so it must stay as
// it was when the programs ran.
struct Case {
    Bytes a0, a2; // empty: no module at that address
    std::string faults;
    std::vector<std::string> args;
    std::string input;
};

// Sums the half-open range from start to end and keeps the low eight bits: 0xf0 and 0x20 add up to
// 0x110 and give 0x10. The byte at end is left out, which lets a caller pass the position of the
// stored checksum as end.
uint8_t checksum(const Bytes &p, int start, int end)
{
    unsigned sum = 0;
    for (int i = start; i < end; i++)
        sum += p[i];
    return (uint8_t)sum;
}

// Draws everything from one seeded engine, so the order and number of draws are part of what a
// seed means. One more or one fewer call of pick() or byte() changes all the cases that follow.
class Generator {
  public:
    explicit Generator(unsigned seed) : rng(seed) {}

    Case next()
    {
        Case c;
        c.a0 = page();
        // A0h is present in all cases, while about one module in four has no A2h. An empty vector
        // stands for the missing page.
        if (pick(4) != 0)
            c.a2 = page();
        if (pick(5) == 0) {
            // Entries without %d ignore the number passed to snprintf, which the language allows.
            // An entry added here must also raise the bound of pick(6) and fit the buffer below.
            const char *kinds[] = {"stop@50=%d", "stop@51=%d", "nack-writes@50", "ignore-writes@50",
                                   "busy@50=%d", "absent@51=EIO"};
            char fault[40];
            snprintf(fault, sizeof fault, kinds[pick(6)], pick(140));
            c.faults = fault;
        }
        const int options = 1 + pick(4);
        for (int i = 0; i < options; i++) {
            // Of nine equal chances, -r, -c and -m have two each, so that most sequences reach
            // real output. The list may repeat an option, and it holds up to eight words when all
            // four draws are -d with its file name.
            switch (pick(9)) {
            case 0: case 1: c.args.push_back("-r"); break;
            case 2: case 3: c.args.push_back("-c"); break;
            case 4: case 5: c.args.push_back("-m"); break;
            case 6: c.args.push_back("-d"); c.args.push_back("c.dump"); break;
            // Two times in three this is one more -c. The rest, 1 in 27 of all draws, is -x, after
            // which the checker allows no more output.
            case 7: c.args.push_back(pick(3) ? "-c" : "-x"); break;
            default: c.args.push_back("word"); break;
            }
        }
        c.input = answers();
        return c;
    }

  private:
    std::mt19937 rng;

    // Gives 0 to n - 1; n must be above zero, as it is the divisor. The modulo is done unsigned
    // because a 32-bit draw may exceed what int holds.
    int pick(int n) { return (int)(rng() % (unsigned)n); }
    uint8_t byte() { return (uint8_t)rng(); }

    // Hostile bytes for text fields: controls, zero, 0xFF, high bytes.
    uint8_t field_byte()
    {
        static const uint8_t nasty[] = {0x00, 0xff, '\n', '\r', '\t', 0x1b, 0x7f, 0x80, '%', ' '};
        // Two bytes in three are printable ASCII: pick(0x5f) is at most 0x5e, so the sum runs from
        // 0x20 to 0x7e and stops short of 0x7f.
        return pick(3) == 0 ? nasty[pick(sizeof nasty)] : (uint8_t)(0x20 + pick(0x5f));
    }

    // Calibration constants (A2h 56-91) at the edges of what they can hold:
    // erased EEPROM, NaN, infinities, the largest and smallest floats, and
    // the extreme slopes and offsets.
    void hostile_constants(Bytes &p)
    {
        static const uint32_t floats[] = {0xffffffff, 0x7fc00000, 0x7f800000, 0xff800000, 0x7f7fffff,
                                          0xff7fffff, 0x00000001, 0x80000000, 0x3f800000, 0xbf800000};
        // Five floats of four bytes fill 56 to 75. They are stored high byte first, so 0x3f800000
        // becomes 3f 80 00 00. One in three is a random pattern instead of an edge value.
        for (int at = 56; at < 76; at += 4) {
            uint32_t bits = pick(3) ? floats[pick(sizeof floats / sizeof floats[0])] : (uint32_t)rng();
            for (int i = 0; i < 4; i++)
                p[at + i] = (uint8_t)(bits >> (24 - 8 * i));
        }
        static const uint16_t words[] = {0x0000, 0x0001, 0x7fff, 0x8000, 0xffff};
        // Eight 16-bit words fill 76 to 91, also high byte first. Together with the floats this
        // ends just before byte 92, which page() sets on its own.
        for (int at = 76; at < 92; at += 2) {
            uint16_t word = pick(3) ? words[pick(5)] : (uint16_t)rng();
            p[at] = (uint8_t)(word >> 8);
            p[at + 1] = (uint8_t)word;
        }
    }

    Bytes page()
    {
        Bytes p(256);
        // Half of the pages are a blank or wholly random one, returned as they are without a
        // repaired checksum. Cases 3 to 5 go on to the altered samples, which get deeper into the
        // programs because much of them is still plausible.
        switch (pick(6)) {
        case 0: return Bytes(256, 0x00);
        case 1: return Bytes(256, 0xff);
        case 2:
            for (auto &b : p)
                b = byte();
            return p;
        default: break;
        }
        static const char *bases[] = {"sr-10g-lc.bin", "bad-cc-base.bin", "ext-cal-lx.bin"};
        p = sample(bases[pick(3)]);
        // Cuts a longer sample to its first page, or pads a shorter one with zeros, so that the
        // fixed indexes below are in range.
        p.resize(256);
        if (pick(2))
            hostile_constants(p); // were this page A2h of an externally calibrated module
        p[2] = byte();                                     // every connector code
        p[3] = byte(), p[4] = byte(), p[6] = byte();       // every transceiver pattern
        p[92] = byte();                                    // every diagnostic type
        // The three 16-byte text fields. Each byte is replaced with a chance of one in three, so
        // hostile bytes stand among the sample's own text.
        for (int f : {20, 40, 68})
            for (int i = 0; i < 16; i++)
                if (pick(3) == 0)
                    p[f + i] = field_byte();
        for (int i = 84; i < 92; i++)
            if (pick(3) == 0)
                p[i] = field_byte();
        // These bytes lie outside both checksummed ranges, so they never decide whether a checksum
        // matches.
        for (int i = 96; i < 110; i++) // live values, were this page A2h
            p[i] = byte();
        // Must come after the edits above, since they change bytes inside 0 to 62 and 64 to 94.
        // Half of the checksums are made right and the others are random, so runs both with and
        // without the repair question occur.
        p[63] = pick(2) ? checksum(p, 0, 63) : byte();
        p[95] = pick(2) ? checksum(p, 64, 95) : byte();
        return p;
    }

    std::string answers()
    {
        // A quarter of the inputs are up to 11 raw bytes, the others up to five prepared lines.
        // Either may be empty, which the checker treats as end of input at the first question.
        std::string s;
        if (pick(4) == 0) {
            for (int i = pick(12); i > 0; i--)
                s += (char)byte();
            return s;
        }
        // The \"y\" without a newline joins whatever follows it: then \"n\\n\" makes the single
        // line \"yn\", which counts as a yes.
        static const char *lines[] = {"y\n", "n\n", "yes\n", "\n", "Y\n", "no\n", "y", "\xff\n"};
        for (int i = pick(6); i > 0; i--)
            s += lines[pick(8)];
        return s;
    }
};

// ---- what output may look like ---------------------------------------------

// A pattern compiled once: the campaign matches the same few thousands of
// times.
const std::regex &compiled(const char *re)
{
    // Keyed by the pattern's text and not by its pointer, because some callers pass c_str() of a
    // temporary string. The returned reference stays valid as the map grows, since std::map does
    // not move its elements.
    static std::map<std::string, std::regex> patterns;
    auto found = patterns.find(re);
    if (found == patterns.end())
        found = patterns.emplace(re, std::regex(re)).first;
    return found->second;
}

// A reading position over one program's output. A successful match moves pos forward and a failed
// one leaves it where the mismatch began. The text is held by reference, so the string must
// outlive the cursor.
struct Cursor {
    const std::string &text;
    size_t pos = 0;
    std::string failure;

    bool at_end() const { return pos == text.size(); }
    bool fail(const std::string &why)
    {
        // Keeps the first reason alone, as it names the place where the output left the expected
        // form. The false result lets a caller write return fail(...).
        if (failure.empty())
            failure = why + " at byte " + std::to_string(pos) + ": \"" + text.substr(pos, 60) + "\"";
        return false;
    }
    bool literal(const std::string &s)
    {
        // compare() shortens itself at the end of the text, so truncated output is a mismatch. It
        // would throw if pos were beyond the end; that cannot happen, as pos moves only over text
        // that was found.
        if (text.compare(pos, s.size(), s) != 0)
            return fail("expected \"" + s + "\"");
        pos += s.size();
        return true;
    }
    // Whole lines, one pattern each.
    bool lines(std::initializer_list<const char *> patterns)
    {
        for (const char *re : patterns)
            if (!pattern(re) || !literal("\n"))
                return false;
        return true;
    }
    // Chooses between forms without moving or recording a failure, for places where either form is
    // correct.
    bool peek(const std::string &s) const { return text.compare(pos, s.size(), s) == 0; }
    // Text up to (not including) the next newline, or up to a stop string,
    // matched against a pattern.
    bool pattern(const char *re, const std::string &until = "\n")
    {
        // The stop string is left unread, so the next call must consume it. Without one the rest
        // of the text is taken, and the pattern must match that whole piece, not a part of it.
        size_t end = text.find(until, pos);
        if (end == std::string::npos)
            end = text.size();
        std::string piece = text.substr(pos, end - pos);
        if (!std::regex_match(piece, compiled(re)))
            return fail(std::string("expected /") + re + "/");
        pos = end;
        return true;
    }
};

// Module text as it may reach a terminal: printable ASCII, zero, or '?'.
char shown(uint8_t byte)
{
    // A zero byte passes unchanged, for fields that are printed at full width. An escape, 0x1b,
    // becomes '?', so a module cannot send control sequences to the terminal.
    return byte == 0 || (byte >= 0x20 && byte < 0x7f) ? (char)byte : '?';
}

// A text field as printed with %s: up to its first zero byte.
std::string c_string(const Bytes &page, int offset, int width)
{
    std::string s;
    // The width bounds a field that has no zero byte. A field holding A, B, 0, C gives \"AB\".
    for (int i = 0; i < width && page[offset + i]; i++)
        s += shown(page[offset + i]);
    return s;
}

const char *connector_re =
    "Connector Type = (Unknown|SC|Fibre Channel Style 1 copper connector|Fibre Channel Style 2 "
    "copper connector|BNC/TNC|Fibre Channel coaxial headers|FiberJack|LC|MT-RJ|MU|SG|Optical "
    "pigtail|MPO 1x12|MPO 2x16|HSSDC II|Copper pigtail|RJ45|No separable connector|MXC 2x16|CS "
    "optical connector|SN optical connector|MPO 2x12|MPO 1x16|Vendor specific|Reserved)";
// Starts with a newline because the connector pattern is matched up to \"\\nTransceiver\" and
// leaves that newline unread.
const char *transceiver_re =
    "\nTransceiver is (100Base FX|1000Base TX|1000Base CX|1000Base LX|1000Base SX|10GBase-ER|"
    "10GBase-LRM|10GBase-LR|10GBase-ZR|10GBase-SR|unknown)";

// Replays the input as the questions consume it, one line each. One object must serve the whole
// run, so that a later -c goes on where the earlier one stopped.
struct Answers {
    std::vector<std::string> lines; // what each question will read
    size_t next = 0;
    explicit Answers(const std::string &input)
    {
        size_t start = 0;
        while (start < input.size()) {
            size_t end = input.find('\n', start);
            // A last line without a newline still counts: \"y\\nn\" gives two answers, and a lone
            // newline gives one empty answer.
            if (end == std::string::npos)
                end = input.size();
            lines.push_back(input.substr(start, end - start));
            start = end + 1;
        }
    }
    bool yes()
    {
        // Input that has run out is a no, as is an empty line. Otherwise the first character
        // decides, so \"yes\" and \"Y\" both confirm.
        if (next >= lines.size())
            return false;
        const std::string &line = lines[next++];
        return !line.empty() && (line[0] == 'y' || line[0] == 'Y');
    }
};

bool diagnostics(Cursor &c)
{
    // A power of zero has no finite value in dBm, hence -inf. No form accepts nan or a positive
    // infinity, so calibration constants that lead to one fail here.
    return c.lines({"Internal SFP Temperature = -?[0-9]+\\.[0-9]{2}C",
                    "Internal supply voltage = [0-9]+\\.[0-9]{2}V",
                    "TX bias current = [0-9]+\\.[0-9]{2}mA",
                    "Optical power Tx = (-?[0-9]+\\.[0-9]{2}|-inf) dBm",
                    "Optical power Rx = (-?[0-9]+\\.[0-9]{2}|-inf) dBm"});
}

// One checksum comparison with, under -c, its question and answer. Returns
// false at a malformed line; *confirmed collects the repairs printed.
bool checksum_line(Cursor &c, bool base, bool repair, Answers &answers,
                   std::vector<std::string> &confirmed)
{
    if (!c.literal("\n"))
        return false;
    if (base ? !c.pattern("cc_base = [0-9a-f]{1,2}, sum = [0-9a-f]{1,2}")
             : !c.pattern("extended cc_base = [0-9a-f]{1,2} and sum = [0-9a-f]{1,2}") || !c.literal("\n"))
        return false;
    // Without the question the line is complete and no answer is used up. Reading one here would
    // shift the answers of all later questions.
    if (!c.peek("\nCheck Sum failed"))
        return true;
    if (!repair)
        return c.fail("a question without -c");
    // The checksum positions in hex, as the program prints them: 63 is 3f and 95 is 5f.
    const std::string end = base ? "3f" : "5f";
    // The question ends in the middle of a line, where the operator types, so the match stops at
    // \"(Y/N)\" instead of at a newline.
    if (!c.literal("\n") ||
        !c.pattern(("Check Sum failed, Do you want to write the\tchecksum value [0-9a-f]{1,2} to "
                    "address byte \"" + end + "\" \\?\t").c_str(),
                   "(Y/N)") ||
        !c.literal("(Y/N)"))
        return false;
    if (!answers.yes())
        return c.literal("nothing written\n");
    if (!c.peek("end_byte = "))
        return true; // the module could not be read again, or had changed: refused on stderr
    size_t start = c.pos;
    if (!c.pattern(("end_byte = " + end + " and sum = [0-9a-f]{1,2} - yes").c_str()) || !c.literal("\n"))
        return false;
    // The printed line is kept whole; the test later parses the address and value from it to know
    // which write the bus log must show.
    confirmed.push_back(c.text.substr(start, c.pos - start));
    return true;
}

// Walks the inspector's output option by option. Returns false where it
// leaves the documented forms; *ended is set where a handler ended the run.
bool inspector_output(Cursor &c, const Case &k, std::vector<std::string> &confirmed)
{
    Answers answers(k.input);
    bool repair = false;
    for (size_t i = 0; i < k.args.size(); i++) {
        const std::string &a = k.args[i];
        if (a == "-x")
            return c.at_end() || c.fail("output after a usage text");
        if (a == "-r" || a == "-c") {
            // Stays set for the rest of the run: in \"-c -r\" the -r may ask for repairs as well,
            // while in \"-r -c\" the first listing may not.
            repair |= a == "-c";
            if (!c.literal("modscope-generic Version:0.2\n\n"))
                return false;
            if (c.at_end())
                return true; // A0h could not be read
            if (!c.pattern(connector_re, "\nTransceiver") || !c.pattern(transceiver_re, "\nWavelength") ||
                !c.pattern("\nWavelength = [0-9]+\\.[0-9]+", "\nVendor = "))
                return false;
            // Compared exactly, not by pattern. The generated image still serves after a repair,
            // because repairs touch bytes 63 and 95, which lie outside these fields.
            const char *labels[] = {"\nVendor = ", "\nPartnumber = ", "\nSerial = ", "\ndate = "};
            const int offsets[] = {20, 40, 68, 84}, widths[] = {16, 16, 16, 8};
            for (int f = 0; f < 4; f++)
                if (!c.literal(labels[f] + c_string(k.a0, offsets[f], widths[f])))
                    return false;
            if (!checksum_line(c, true, repair, answers, confirmed) ||
                !checksum_line(c, false, repair, answers, confirmed))
                return false;
            // Either of bits 5 and 6 brings the diagnostics: 0x58 contains 0x40 and shows them,
            // 0x10 contains neither and does not.
            if (k.a0[92] & 0x60) {
                if (c.at_end())
                    return true; // A2h could not be read
                if (!diagnostics(c))
                    return false;
            }
        } else if (a == "-m") {
            if (c.at_end())
                return true;
            if (!diagnostics(c))
                return false;
        } else if (a == "-d") {
            if (c.at_end())
                return true;
            // The extra step over the file name keeps it from being read as an option. The
            // generator always puts a name after -d, so the index is in range.
            if (!c.literal("Dump eeprom contents to " + k.args[++i] + "\n"))
                return false;
        } else if (target().libc == "musl") {
            break; // musl's getopt ends the options at the first word; glibc's moves words aside
        }
    }
    return c.at_end() || c.fail("more output than options");
}

// Accepts a full hex dump or the two-line error report. Both return true; whole is set only after
// the dump, and tells the caller whether the values derived from this page may follow.
bool page_section(Cursor &c, const char *heading, bool &whole)
{
    whole = false;
    if (!c.literal(heading))
        return false;
    if (c.peek("[!] ")) {
        return c.pattern("\\[!\\] (read|write) < 0") && c.literal("\n") && c.pattern("Errno: [0-9]+") &&
               c.literal("\n");
    }
    // Sixteen rows of sixteen bytes make the 256-byte page, with no space after the last byte of a
    // row.
    for (int row = 0; row < 16; row++)
        if (!c.pattern("([0-9A-F]{2} ){15}[0-9A-F]{2}") || !c.literal("\n"))
            return false;
    whole = true;
    return true;
}

bool reporter_output(Cursor &c, const Case &k)
{
    if (!c.literal("[∀] Ohai\n"))
        return false;
    if (c.peek("[!] ioctl < 0\n"))
        return c.literal("[!] ioctl < 0\n") && c.at_end();
    bool a0_whole, a2_whole;
    if (!page_section(c, "[+] INFO\n", a0_whole) || !c.literal("\n"))
        return false;
    if (!page_section(c, "[+] DIAG\n", a2_whole) || !c.literal("\n[+] Interpretiert:\n"))
        return false;
    if (a0_whole) {
        struct Field {
            const char *label;
            int offset, count;
        } raw[] = {{"Hersteller: ", 20, 16}, {"OUI: ", 0, 0}, {"Rev: ", 56, 4},
                   {"PN: ", 40, 16},         {"SN: ", 68, 16}, {"DC: ", 84, 6}};
        for (const auto &f : raw) {
            // A count of zero marks the OUI, which is printed as six hex digits and is therefore
            // matched by form instead of as text.
            if (f.count == 0) {
                if (!c.pattern("OUI: [0-9A-F]{6}") || !c.literal("\n"))
                    return false;
                continue;
            }
            std::string text;
            // Unlike c_string(), this goes on past zero bytes: the reporter prints the full width,
            // and std::string holds the zeros for the comparison.
            for (int i = 0; i < f.count; i++)
                text += shown(k.a0[f.offset + i]);
            if (!c.literal(f.label + text + "\n"))
                return false;
        }
        if (!c.lines({"Typ: 0x[0-9A-F]{2}", "Connector: 0x[0-9A-F]{2}", "Bitrate: [0-9]+ MBd",
                      "Wavelength: [0-9]+ nm", "             SM     OM1    OM2    OM3    OM4   ",
                      "Max length: [ 0-9]{3} km [ 0-9]{4} m [ 0-9]{4} m [ 0-9]{4} m [ 0-9]{4} m",
                      "Datacheck : (OK 0x[0-9A-F]{2}|ERROR: 0x[0-9A-F]{2} vs\\. 0x[0-9A-F]{2})"}))
            return false;
    }
    // The table's counts mean something only with A0h's byte 92.
    if (a0_whole && a2_whole) {
        if (!c.literal("\n            Temperatur   VCC    TX bias   TX power  RX power  Laser Temp  TEC\n"))
            return false;
        const char *cells = " +-?[0-9]+\\.[0-9]{2} °C +[0-9]+\\.[0-9]{2} V +[0-9]+\\.[0-9]{2} mA"
                            " +[0-9]+\\.[0-9]{3} mW +[0-9]+\\.[0-9]{3} mW +-?[0-9]+\\.[0-9]{2} °C"
                            " +-?[0-9]+\\.[0-9]{2} mA";
        // These labels become part of a regular expression, so the leading plus signs are escaped.
        // The cells start with one or more spaces, which leaves the column padding free.
        for (const char *label : {"\\+ Error  :", "\\+ Warning:", "  Value  :", "- Warning:", "- Error  :"})
            if (!c.pattern((std::string(label) + cells).c_str()) || !c.literal("\n"))
                return false;
    }
    return c.at_end() || c.fail("more output than the report");
}

std::string describe(const Case &k)
{
    std::ostringstream s;
    s << "args:";
    for (const auto &a : k.args)
        s << " " << a;
    // The input may hold control bytes, so it is shown in hex like the pages. With the seed and
    // image number this is enough to rebuild a failing case.
    s << "\nfaults: " << k.faults << "\ninput: " << hex_bytes(Bytes(k.input.begin(), k.input.end()))
      << "\nA0h: " << hex_bytes(k.a0) << "\nA2h: " << hex_bytes(k.a2);
    return s.str();
}

void check_common(const Result &r, const std::string &what)
{
    // Any other status, such as that of a crash, is a failure. The two texts below are what the
    // compiler's sanitizers write, so a build with them also fails on errors that do not stop the
    // program.
    EXPECT_TRUE(r.status == 0 || r.status == 1) << "status " << r.status << "\n" << r.err << what;
    EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err << what;
    EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err << what;
}

TEST(Campaign, RandomAndHostileModules)
{
    const char *seed_text = getenv("MODSCOPE_CAMPAIGN_SEED");
    const char *runs_text = getenv("MODSCOPE_CAMPAIGN_RUNS");
    // Base 0 lets the seed be given in decimal or as 0x hex. The fixed default makes ordinary runs
    // repeat the same images.
    const unsigned seed = seed_text ? (unsigned)strtoul(seed_text, nullptr, 0) : 20261218u;
    int images = runs_text ? atoi(runs_text) : 150;
    Generator generate(seed);
    std::vector<Case> cases;
    std::vector<::Run> modules;
    for (int n = 0; n < images; n++) {
        Case k = generate.next();
        // Both pages go into one image, A0h first: 512 bytes with A2h and 256 without it.
        Bytes module_image = k.a0;
        if (!k.a2.empty())
            module_image.insert(module_image.end(), k.a2.begin(), k.a2.end());
        // The fields are copied here before the case is moved on the next line. Both vectors use
        // the image number as their index, and the loops below rely on that.
        modules.push_back({.a0 = module_image, .faults = k.faults, .input = k.input});
        cases.push_back(std::move(k));
    }
    // One start of each program for every list of options (the reporter
    // takes none), each image a run of its own.
    std::map<std::vector<std::string>, std::vector<int>> by_options;
    for (int n = 0; n < images; n++)
        by_options[cases[n].args].push_back(n);
    std::vector<Result> inspected(images);
    for (const auto &[args, which] : by_options) {
        std::vector<::Run> runs;
        for (int n : which)
            runs.push_back(modules[n]);
        std::vector<Result> results = run_each("modscope-generic", {.args = args}, runs);
        // The results come in the order of the runs, so which[i] leads back to the image number.
        // If a group holds images 3 and 8, results[1] belongs to image 8.
        for (size_t i = 0; i < which.size(); i++)
            inspected[which[i]] = std::move(results[i]);
    }
    std::vector<::Run> quiet = modules;
    for (::Run &m : quiet)
        m.input.clear();
    const std::vector<Result> reported = run_each("modreport", {}, quiet);

    int runs = 0, repairs = 0, failures = 0;
    // Stops after the first image with a failure, so its description is not buried under those of
    // later ones.
    for (int n = 0; n < images && !HasFailure(); n++) {
        const Case &k = cases[n];
        const std::string what = "\nseed " + std::to_string(seed) + " image " + std::to_string(n) +
                                 "\n" + describe(k);

        const Result &r = inspected[n];
        runs++;
        check_common(r, what);
        Cursor c{r.out};
        std::vector<std::string> confirmed;
        EXPECT_TRUE(inspector_output(c, k, confirmed)) << c.failure << what;
        // Every write is a confirmed checksum byte, in the order confirmed.
        std::vector<std::string> expected_writes;
        for (const auto &line : confirmed) {
            unsigned end = 0, sum = 0;
            sscanf(line.c_str(), "end_byte = %x and sum = %x", &end, &sum);
            char w[80];
            // The doubled percent sign leaves a literal fd=%d as a placeholder. \"end_byte = 3f
            // and sum = a7 - yes\" becomes \"smbus-write-byte-data fd=%d addr=0x50 off=0x3f
            // val=0xa7\".
            snprintf(w, sizeof w, "smbus-write-byte-data fd=%%d addr=0x50 off=0x%02x val=0x%02x", end, sum);
            expected_writes.push_back(w);
        }
        auto writes = r.writes();
        // Must be an ASSERT: the loop below indexes both lists by the same number. An unconfirmed
        // write and a confirmed one that never reached the bus both show here.
        ASSERT_EQ(writes.size(), expected_writes.size()) << what;
        for (size_t i = 0; i < writes.size(); i++) {
            // The descriptor number is not predicted, so it is replaced by the same placeholder.
            // The line is then cut to the expected length, which leaves out whatever the log adds
            // after the value.
            std::string normal = std::regex_replace(writes[i], compiled("fd=[0-9]+"), "fd=%d");
            normal = normal.substr(0, expected_writes[i].size());
            EXPECT_EQ(normal, expected_writes[i]) << what;
        }
        repairs += (int)writes.size();
        // The status is 0 or 1 in a passing run, so adding it up counts the runs that ended in an
        // error.
        failures += r.status;

        const Result &rr = reported[n];
        runs++;
        check_common(rr, what);
        Cursor rc{rr.out};
        EXPECT_TRUE(reporter_output(rc, k)) << rc.failure << what;
        // The reporter has no repair option, so here a single write is a failure.
        EXPECT_TRUE(rr.writes().empty()) << what;
        failures += rr.status;
    }
    printf("campaign seed %u: %d images, %d runs, %d confirmed repairs written, %d runs ended with "
           "status 1\n",
           seed, images, runs, repairs, failures);
}

} // namespace
