// Key strokes of a keyboard-mode scanner, as the input layer reports them, back to text.

#include "platform/UsbKeyboard.h"
#include "common/QtPrinters.h"

#include <linux/input-event-codes.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

// The parts of a kernel input event that the decoder is fed, without the time stamp.
struct Event
{
    quint16 type, code;
    qint32 value;
};

// A key pressed and released, with the report marks the kernel puts between events.
std::vector<Event> stroke(quint16 code)
{
    // A value of 1 is a press and 0 a release. The scan value is the same for each key, so the
    // text can come only from the EV_KEY codes.
    return {{EV_MSC, MSC_SCAN, 0x70004}, {EV_KEY, code, 1}, {EV_SYN, SYN_REPORT, 0}, {EV_KEY, code, 0},
            {EV_SYN, SYN_REPORT, 0}};
}

// The shift goes down before the whole stroke and up after it, so it is held when the key is
// pressed.
std::vector<Event> shifted(quint16 shift, quint16 code)
{
    std::vector<Event> events = {{EV_KEY, shift, 1}};
    for (const Event &e : stroke(code))
        events.push_back(e);
    events.push_back({EV_KEY, shift, 0});
    return events;
}

std::vector<Event> join(std::initializer_list<std::vector<Event>> parts)
{
    std::vector<Event> all;
    for (const auto &p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Feeds the events; the barcodes they completed.
QList<QByteArray> decode(UsbKeyboardDecoder &d, const std::vector<Event> &events)
{
    // A barcode is taken as soon as feed reports it, before the next event goes in; that is how
    // two barcodes in one burst stay apart.
    QList<QByteArray> done;
    for (const Event &e : events)
        if (d.feed(e.type, e.code, e.value))
            done.append(d.take());
    return done;
}

TEST(UsbKeyboard, RecordedStrokesDecodeWithTheUsLayout)
{
    // In the caps lock case Q gives "Q", 7 stays "7", and W with shift gives "w", because shift
    // and caps lock cancel out for letters.
    const struct
    {
        const char *name;
        std::vector<Event> events;
        QList<QByteArray> barcodes;
    } cases[] = {
        {"digits and Enter", join({stroke(KEY_1), stroke(KEY_2), stroke(KEY_0), stroke(KEY_ENTER)}), {"120"}},
        {"either shift", join({shifted(KEY_LEFTSHIFT, KEY_A), stroke(KEY_B), shifted(KEY_RIGHTSHIFT, KEY_MINUS),
                               shifted(KEY_LEFTSHIFT, KEY_3), stroke(KEY_SLASH), stroke(KEY_KPENTER)}),
         {"Ab_#/"}},
        {"caps lock turns letters only",
         join({stroke(KEY_CAPSLOCK), stroke(KEY_Q), stroke(KEY_7), shifted(KEY_LEFTSHIFT, KEY_W), stroke(KEY_ENTER)}),
         {"Q7w"}},
        {"keypad digits and punctuation",
         join({stroke(KEY_KP4), stroke(KEY_KPDOT), stroke(KEY_SEMICOLON), stroke(KEY_ENTER)}), {"4.;"}},
        {"auto-repeat and unknown keys add nothing",
         join({{{EV_KEY, KEY_5, 1}, {EV_KEY, KEY_5, 2}, {EV_KEY, KEY_5, 0}}, stroke(KEY_F1), stroke(KEY_ENTER)}),
         {"5"}},
        {"an Enter with nothing typed ends nothing", join({stroke(KEY_ENTER), stroke(KEY_9), stroke(KEY_ENTER)}),
         {"9"}},
        {"two barcodes in one burst", join({stroke(KEY_A), stroke(KEY_ENTER), stroke(KEY_B), stroke(KEY_ENTER)}),
         {"a", "b"}},
    };
    for (const auto &c : cases) {
        // A new decoder for each case, so that caps lock or half a barcode from one case cannot
        // reach the next.
        UsbKeyboardDecoder d;
        EXPECT_EQ(decode(d, c.events), c.barcodes) << c.name;
    }
}

// The shift is pressed and never released, and X is typed without Enter. A shift that survived the
// reset would give "Y", and kept text would put an "X" in front; only "y" shows that both are
// gone.
TEST(UsbKeyboard, ResetForgetsAHeldShiftAndHalfABarcode)
{
    UsbKeyboardDecoder d;
    decode(d, {{EV_KEY, KEY_LEFTSHIFT, 1}});
    decode(d, stroke(KEY_X));
    d.reset();
    EXPECT_EQ(decode(d, join({stroke(KEY_Y), stroke(KEY_ENTER)})), QList<QByteArray>{"y"});
}

} // namespace
