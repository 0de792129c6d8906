#!/usr/bin/env python3
"""Writes the fuzzer's seed corpus: host sessions in the input format of module_fuzzer.cpp.

Each seed is a short, realistic session (or a deliberately odd one) from which the fuzzer's
mutations start. Run it from anywhere; it rewrites fuzz/corpus/ beside this file.
"""

import math
import pathlib
import struct

# Indices into interestingFloats in module_fuzzer.cpp.
F_ZERO, F_NEG_ZERO, F_ONE, F_MINUS_ONE, F_TENTH, F_LOWEST, F_40, F_500, F_500_5, F_44100, \
    F_DENORM_MIN, F_DENORM, F_MAX, F_INF, F_NEG_INF, F_NAN = range(16)

# Action kinds.
CREATE_DSP, CREATE_GUI, MAKE_MODULE, DSP_REQUEST, GUI_REQUEST, PIN_STATE, PROPERTY, EVENT, \
    BLOCK, EMPTY_BLOCK, ADVANCE, PROPERTIES, NULL_ENTRY, CONFIGURE, GUI_PIN, CALL_TIMING = range(16)

# Host timings of delayed calls.
EXACT, TWICE, ONE_BLOCK_LATE, AT_BLOCK_START, LATE_AT_DELIVERY = range(5)
TIMINGS = 5

# Table rows and DSP indices.
ROW_OUT, ROW_IN, ROW_VOLTS, ROW_BOOL, ROW_METHOD, ROW_RATE, ROW_MODE, ROW_THRESHOLD, \
    ROW_INVERT = range(9)
DSP_VOLTS, DSP_METHOD = 1, 3
STATIC, ONE_SHOT, STREAMING = 0, 1, 2

CONSTANT, RAMP, ALTERNATE, SPECIAL, RAW = range(5)


def i32(value):
    return struct.pack('<i', value)


def u32(value):
    return struct.pack('<I', value & 0xFFFFFFFF)


def u16(value):
    return struct.pack('<H', value)


def u8(value):
    return bytes([value])


def flt(index=None, raw=None):
    """A float field: one of the interesting values, or raw bits."""
    if raw is not None:
        return u8(0xF0) + struct.pack('<f', raw)
    return u8(index)


def small(value):
    return u8(value) if 0 <= value < 0xF0 else u8(0xF0) + i32(value)


def create_dsp(rate=F_44100, block=1024, pins=8, callback=True, opened=True):
    flags = (0 if callback else 1) | (0 if opened else 2)
    return u8(CREATE_DSP) + u8(flags) + flt(rate) + i32(block) + i32(pins)


def create_gui(initialise_index=0, callback=True):
    return u8(CREATE_GUI) + u8(0 if callback else 1) + i32(initialise_index)


def pin_state(dsp_index, state, selector=0):
    return u8(PIN_STATE) + u8(selector) + small(dsp_index) + small(state)


def prop(row, value, announce=True, selector=0):
    """value: for float rows a float field (bytes), otherwise a small integer."""
    body = value if isinstance(value, bytes) else small(value)
    return u8(PROPERTY) + u8(selector) + u8(row) + body + u8(1 if announce else 0)


def block(count, offset=0, kind=CONSTANT, first=flt(F_ZERO), second=flt(F_ZERO), raw=None,
          honour_sleep=False):
    out = u8(BLOCK) + u16(count) + u16(offset) + u8(kind) + first + second
    if kind == RAW:
        out += b''.join(struct.pack('<f', x) for x in raw)
    return out + u8(1 if honour_sleep else 0)


def advance(samples=0):
    return u8(ADVANCE) + u32(samples)


def dsp_request(opcode, index=0, value=0, host_memory=False, option=flt(F_ZERO), selector=0):
    op = u8(opcode) if 0 <= opcode < 16 else u8(0xF0) + i32(opcode)
    return (u8(DSP_REQUEST) + u8(selector) + op + i32(index) + i32(value) +
            u8(1 if host_memory else 0) + option)


def gui_request(opcode, index=0, value=0, host_memory=False, option=flt(F_ZERO), selector=0):
    op = u8(opcode) if 0 <= opcode < 16 else u8(0xF0) + i32(opcode)
    return (u8(GUI_REQUEST) + u8(selector) + op + i32(index) + i32(value) +
            u8(1 if host_memory else 0) + option)


def event(type_index, time_choice=2, int1=0, int2=0, pointer_choice=2, pointer=0, time=0,
          selector=0):
    """type_index: position in eventTypes {0, 2, 21, 1, 3, 20, 22}."""
    out = u8(EVENT) + u8(selector) + small(type_index) + u8(time_choice)
    if time_choice == 0:
        out += i32(time)
    out += i32(int1) + i32(int2) + u8(pointer_choice)
    out += i32(pointer) if pointer_choice == 0 else (b'' if pointer_choice == 1 else small(pointer))
    return out


def configure(pins=8, skew=0, selector=0):
    return u8(CONFIGURE) + u8(selector) + i32(pins) + i32(skew)


def sine_blocks(blocks, count=1024):
    """Blocks of a slow raw waveform that crosses zero."""
    out = b''
    for b in range(blocks):
        raw = [0.3 * math.sin((b * 16 + i) / 5.0) for i in range(16)]
        out += block(count, kind=RAW, raw=raw)
    return out


def call_timing(timing, selector=0, drop_calls_asleep=False):
    return u8(CALL_TIMING) + u8(selector) + u8(timing + (TIMINGS if drop_calls_asleep else 0))


def streaming_session(method):
    return (create_dsp() + create_gui() + prop(ROW_METHOD, method) + prop(ROW_RATE, flt(F_40)) +
            prop(ROW_THRESHOLD, flt(F_ZERO)) + pin_state(DSP_VOLTS, STREAMING) +
            sine_blocks(12) + prop(ROW_INVERT, 1) + prop(ROW_MODE, 1) + sine_blocks(4) +
            pin_state(DSP_VOLTS, STATIC) + block(600) + block(600) + advance() + advance())


SEEDS = {
    'method-start': streaming_session(0),
    'method-end': streaming_session(1),
    'method-start-end': streaming_session(2),
    'method-all': streaming_session(3),
    'method-out-of-list': streaming_session(-1),
    # Rates at and beyond the clamps, and host rates that give odd periods.
    'rate-edges': (create_dsp(rate=F_44100) + pin_state(DSP_VOLTS, STREAMING) +
                   b''.join(prop(ROW_RATE, flt(r)) + block(2048) + advance()
                            for r in (F_ZERO, F_NAN, F_INF, F_500_5, F_500, F_TENTH, F_MAX,
                                      F_DENORM_MIN, F_MINUS_ONE)) +
                   create_dsp(rate=F_NAN) + create_dsp(rate=F_INF, block=-1) +
                   create_dsp(rate=F_DENORM, block=0) + pin_state(DSP_VOLTS, STREAMING, 3) +
                   advance() + advance() + advance()),
    # Samples that are not ordinary numbers.
    'extreme-samples': (create_dsp() + create_gui() + prop(ROW_METHOD, 3) +
                        pin_state(DSP_VOLTS, STREAMING) +
                        block(8192, kind=SPECIAL) + block(4096, 100, ALTERNATE, flt(F_NAN),
                                                         flt(F_INF)) +
                        block(1024, 0, CONSTANT, flt(F_DENORM)) +
                        block(1024, 0, RAMP, flt(F_MAX), flt(F_MAX)) +
                        prop(ROW_THRESHOLD, flt(F_NAN)) + prop(ROW_THRESHOLD, flt(F_NEG_ZERO)) +
                        pin_state(DSP_VOLTS, STATIC) + block(1024, kind=SPECIAL)),
    # Streaming stops and starts again before the last period call came due: one chain only. The
    # pending call continues the chain, queued again where the chain expects it when the instance
    # has asked to sleep in between, since a host may drop the calls of a sleeping instance.
    'restart-while-settling': (create_dsp(block=64) + prop(ROW_RATE, flt(F_40)) +
                               pin_state(DSP_VOLTS, STREAMING) + block(64) + advance() +
                               pin_state(DSP_VOLTS, STATIC) + block(64) +
                               pin_state(DSP_VOLTS, STREAMING) + block(256) +
                               pin_state(DSP_VOLTS, STATIC) + block(64) +
                               pin_state(DSP_VOLTS, STREAMING) + advance() + advance() +
                               advance() + pin_state(DSP_METHOD, ONE_SHOT) + advance()),
    # The input streams again, after a sleep request, at the very clock the pending call is
    # expected: the period is judged at once, and the call, which the host still delivers at that
    # clock, does nothing. At 40 Hz and 44.1 kHz the first call is due at 1102.
    'resume-at-the-expected-clock': (create_dsp(block=64) + prop(ROW_RATE, flt(F_40)) +
                                     pin_state(DSP_VOLTS, STREAMING) + block(64) +
                                     pin_state(DSP_VOLTS, STATIC) + block(64) +
                                     block(1102 - 128) + pin_state(DSP_VOLTS, STREAMING) +
                                     block(2048) + advance()),
    # The same with calls one block late: the input streams again after the clock the pending
    # call was expected at, before the host delivers it. The chain takes the call for dropped and
    # starts afresh; the late call then comes more than a block early for the new chain and does
    # nothing.
    'resume-after-the-expected-clock': (create_dsp(block=64) + prop(ROW_RATE, flt(F_40)) +
                                        call_timing(ONE_BLOCK_LATE) +
                                        pin_state(DSP_VOLTS, STREAMING) + block(64) +
                                        pin_state(DSP_VOLTS, STATIC) + block(64) +
                                        block(1112 - 128) + pin_state(DSP_VOLTS, STREAMING) +
                                        block(2048) + advance()),
    # A host that drops the calls of a sleeping instance. The input streams again before the
    # dropped call's clock (the chain queues it again there) and, later, after it (a new chain
    # starts).
    'drop-calls-asleep': (create_dsp(block=64) + prop(ROW_RATE, flt(F_40)) +
                          call_timing(EXACT, drop_calls_asleep=True) +
                          pin_state(DSP_VOLTS, STREAMING) + block(64) +
                          pin_state(DSP_VOLTS, STATIC) + block(64) + block(500) +
                          pin_state(DSP_VOLTS, STREAMING) + block(1024) +
                          pin_state(DSP_VOLTS, STATIC) + block(64) + block(1000) +
                          pin_state(DSP_VOLTS, STREAMING) + block(2048) + advance()),
    # The same host, and a block that holds the clock of the pending call: the settle ends within
    # the block, the call goes with the sleep request, and the rest of the block runs on.
    'drop-calls-asleep-within-a-block': (create_dsp(block=64) + prop(ROW_RATE, flt(F_40)) +
                                         pin_state(DSP_VOLTS, STREAMING) +
                                         call_timing(EXACT, drop_calls_asleep=True) +
                                         pin_state(DSP_VOLTS, STATIC) + block(1536)),
    # The same host, and a period call forged for the sleeping instance: such a host delivers it
    # no more than the calls it drops. Were it delivered, the chain would put it off, and the
    # host would drop the put-off call while the chain counted on it.
    'drop-calls-asleep-forged-call': (create_dsp(block=64) + prop(ROW_RATE, flt(F_40)) +
                                      call_timing(EXACT, drop_calls_asleep=True) +
                                      pin_state(DSP_VOLTS, STREAMING) + block(1024) +
                                      pin_state(DSP_VOLTS, STATIC) + block(64, honour_sleep=True) +
                                      event(2, time_choice=2, pointer_choice=1) +
                                      advance(84280576) + pin_state(DSP_VOLTS, STREAMING) +
                                      block(64)),
    # Clock answers that lie outside the block, and a block size larger than any block.
    'skewed-clock': (create_dsp(block=512) + configure(skew=-100000) + block(512) +
                     pin_state(DSP_VOLTS, STATIC) + configure(skew=70000) +
                     pin_state(DSP_VOLTS, ONE_SHOT) + dsp_request(3, value=1 << 30) +
                     pin_state(DSP_VOLTS, STATIC) + prop(ROW_VOLTS, 1) +
                     pin_state(DSP_VOLTS, STATIC) + block(100, honour_sleep=True)),
    # Pin counts a host should not answer, and a second open.
    'odd-pin-counts': (create_dsp(pins=3) + pin_state(DSP_VOLTS, STREAMING) + block(128) +
                       create_dsp(pins=7) + create_dsp(pins=10) + create_dsp(pins=0) +
                       configure(pins=8) + dsp_request(0) + pin_state(DSP_VOLTS, STREAMING) +
                       configure(pins=-1) + dsp_request(0) + configure(pins=5000) +
                       dsp_request(0) + configure(pins=8) + dsp_request(0) + advance() +
                       pin_state(9, STREAMING, 2) + pin_state(-5, STREAMING, 2)),
    # Requests and events outside what the module knows, and instances without a host.
    'odd-requests': (create_dsp(callback=False) + create_dsp(opened=False) +
                     b''.join(dsp_request(op, index=7, value=-3, host_memory=True)
                              for op in (4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, -1)) +
                     dsp_request(6, index=-1, host_memory=True) + dsp_request(8, index=5) +
                     dsp_request(2, option=flt(F_NAN)) + dsp_request(0, selector=1) +
                     b''.join(event(t, int1=2, int2=0x12345678, pointer=1) for t in range(7)) +
                     event(2, pointer_choice=0, pointer=0x1234) +
                     event(0, int1=2, pointer_choice=0, pointer=1 << 30) +
                     u8(MAKE_MODULE) + i32(1) + i32(1) + u8(0) +
                     u8(MAKE_MODULE) + i32(0) + i32(3) + u8(0) +
                     u8(MAKE_MODULE) + i32(0) + i32(2) + u8(1) +
                     u8(PROPERTIES) + i32(0) + u8(0) + u8(PROPERTIES) + i32(1) + u8(0) +
                     u8(PROPERTIES) + i32(0) + u8(1) +
                     b''.join(u8(NULL_ENTRY) + u8(0) + u8(w) for w in range(4)) +
                     u8(EMPTY_BLOCK) + u8(0) + i32(-1) + i32(100) +
                     u8(EMPTY_BLOCK) + u8(0) + i32(0) + i32(-100) +
                     dsp_request(1) + dsp_request(1)),
    # The GUI side on its own: every request, and pin values the mirror must turn into 0 or 1.
    'gui-requests': (create_gui(1) + create_gui(0) + create_gui(2, callback=False) +
                     b''.join(gui_request(op, index=1, value=5, host_memory=True)
                              for op in (2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, -7)) +
                     b''.join(u8(GUI_PIN) + u8(s) + small(row) + u32(v)
                              for s in (0, 1) for row, v in ((1, 1), (1, 5), (1, 0xFFFFFFFF),
                                                             (1, 120), (1, 0), (3, 1), (8, 2)))
                     + gui_request(0, index=-1) + gui_request(1, selector=2)),
    # Each host timing of delayed calls, with blocks shorter than a period and longer ones.
    **{f'timing-{name}': (create_dsp(block=64) + call_timing(timing) + prop(ROW_RATE, flt(F_500)) +
                          pin_state(DSP_VOLTS, STREAMING) + sine_blocks(24, count=64) +
                          prop(ROW_RATE, flt(F_40)) + sine_blocks(8, count=512) +
                          pin_state(DSP_VOLTS, STATIC) + block(64) + advance() + advance())
       for name, timing in (('exact', EXACT), ('twice', TWICE), ('late', ONE_BLOCK_LATE),
                            ('block-start', AT_BLOCK_START), ('late-at-delivery', LATE_AT_DELIVERY))},
    # Calls rounded down to the start of blocks of 64, then blocks of 1: a call queued under the
    # larger blocks comes more than a block of the new size early. At 500 Hz a period is 88.2
    # samples; the call due at 264 is queued under blocks of 64 and comes at 256, right after
    # the change.
    'timing-shrinking-blocks': (create_dsp(block=64) + call_timing(AT_BLOCK_START) +
                                prop(ROW_RATE, flt(F_500)) + pin_state(DSP_VOLTS, STREAMING) +
                                sine_blocks(4, count=64) + dsp_request(3, value=1) +
                                sine_blocks(12, count=64)),
    # Calls rounded down to the start of the block, then a block size of more than 2^30 samples
    # and calls one such block late: a put-off call then comes back more than half the clock's
    # range later than its due time, unless the put-off is bounded.
    'timing-huge-block-late': (create_dsp(block=64) + call_timing(AT_BLOCK_START) +
                               pin_state(DSP_VOLTS, STREAMING) + block(8192) +
                               dsp_request(3, value=1074266173) + call_timing(ONE_BLOCK_LATE) +
                               advance(3193946302)),
    # Blocks of 84 million samples at the lowest rate, calls rounded down to the start of their
    # block: each comes tens of millions of samples early, further than the module puts a call off.
    'timing-long-blocks-early': (create_dsp(block=64) + call_timing(AT_BLOCK_START) +
                                 pin_state(DSP_VOLTS, STREAMING) + dsp_request(3, value=83934815) +
                                 prop(ROW_RATE, flt(F_MINUS_ONE)) + advance(3193946302)),
    # The longest block: a call queued just before a block boundary is rounded down to it and put
    # off by 2^20 samples, and that put-off call comes a whole block late, which from its due
    # clock is more than half the clock's range. The first call of the chain comes a period (one
    # second) after the input starts streaming, 300 samples before the boundary, and queues the
    # second one, due 43,800 samples past it.
    'timing-longest-block-late': (create_dsp(block=64) + advance(2147483647 - 300 - 44100) +
                                  pin_state(DSP_VOLTS, STREAMING) + call_timing(AT_BLOCK_START) +
                                  dsp_request(3, value=2147483647) + advance(44100 + 100) +
                                  call_timing(ONE_BLOCK_LATE) + advance(300) + advance() +
                                  advance() + advance()),
    # A second open with a pin count of 0 keeps the pins, and with them "Volts" streaming: a
    # method change then starts a chain, which runs on while a call of the first open's chain is
    # still queued at the same clock.
    'reopen-keeping-pins': (create_dsp(block=64) + pin_state(DSP_VOLTS, STREAMING) +
                            configure(pins=0) + dsp_request(0) + pin_state(DSP_METHOD, ONE_SHOT) +
                            advance() + block(1024) + advance()),
    # A forged period call: the latest one delivered at the clock it was queued at, then far
    # earlier than its time, then less than a block early (put off, and the real call judges),
    # and an old one after it.
    'forged-period-call': (create_dsp(block=256) + pin_state(DSP_VOLTS, STREAMING) +
                           event(2, time_choice=1, pointer_choice=1) + block(128) +
                           event(2, time_choice=1, pointer_choice=1) +
                           event(2, time_choice=2, pointer_choice=1) + advance(44100 - 128 - 100) +
                           event(2, time_choice=1, pointer_choice=1) + advance() + advance() +
                           event(2, time_choice=2, pointer_choice=1) + block(4096)),
}


def main():
    corpus = pathlib.Path(__file__).resolve().parent / 'corpus'
    corpus.mkdir(exist_ok=True)
    for old in corpus.glob('*.bin'):
        old.unlink()
    for name, data in SEEDS.items():
        (corpus / f'{name}.bin').write_bytes(data)


if __name__ == '__main__':
    main()
