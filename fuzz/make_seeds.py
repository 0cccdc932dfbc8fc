#!/usr/bin/env python3
"""Writes the seed corpora of the harnesses (fuzz/corpus/<harness>/) from replies, messages and
files the tests and the device simulators use. The line and link harnesses read their input as
arrivals: a head byte (low five bits: length - 1; top three bits: the pause before the next piece)
and the piece; whole() puts a reply in pieces of at most 32 bytes."""
import os
import struct
import zlib

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def whole(*replies, pause=1):
    out = b""
    for r in replies:
        for i in range(0, len(r), 32):
            piece = r[i:i + 32]
            out += bytes([(pause << 5) | (len(piece) - 1)]) + piece
    return out


def cut(reply, at, pause=7):
    """A reply in two pieces with a pause between them (7: long enough for the piece gap)."""
    return bytes([(pause << 5) | (at - 1)]) + reply[:at] + whole(reply[at:])


def big5(text):
    return text.encode("big5")


def record(event, line):
    """A checksummed record as the journal and the write-down reserve write them."""
    head = event.encode() + b"?" + str(len(line)).encode() + b"?"
    return b"#" + head + b"%08x?" % zlib.crc32(head + line) + line + b"\r\n"


def ipass_frame(payload_hex):
    payload = bytes.fromhex(payload_hex)
    check = 0
    for b in payload:
        check ^= b
    return b"\x10\x02" + struct.pack(">H", len(payload) + 1) + payload + bytes([check]) + b"\x10\x03"


def cf7000_tubes(counts):
    return bytes([0x13, 0x00, 0x00] + counts) + bytes(20 - 3 - len(counts))


deposit10 = b"\x00\x10\x80\x03\x51\x05\x00"
deposit50 = b"\x00\x10\x80\x03\x42\x03\x00"
framed_note = bytes([0x02, 0x0B, 0x20, 0x10, 0x00, 3 << 3, 0x00, 0x12, 0x10, 0x03])
framed_note += bytes([__import__("functools").reduce(lambda a, b: a ^ b, framed_note[1:10])])

seeds = {
    "coin_acceptor": [whole(b"CA1\r"), cut(b"CA3\r", 2), whole(b"CA1\rCA2\r"), whole(b"CAx\r")],
    "token_acceptor": [whole(b"CA1\r"), whole(b"CA2\r"), whole(b"CAx\r")],
    "change_hopper": [whole(b"\x02"), whole(b"\x3e"), whole(b"\x02\x00"), whole(b"\x3e", b"\x02")],
    "counting_hopper": [whole(b"CH5\r"), cut(b"CH12\r", 3), whole(b"CH0\r")],
    "cf7000_changer": [whole(b"\x00\x50"), whole(deposit10), cut(deposit50, 4),
                       whole(cf7000_tubes([10, 20, 3, 0])), whole(b"\xfc", b"\x7f\xfe"),
                       whole(b"\x00\x51")],
    "note_validator_ict": [whole(b"\x80\x8f"), whole(b"\x81\x40"), whole(b"\x40\x10"),
                           whole(b"\x10")],
    "note_validator_framed": [whole(framed_note), cut(framed_note, 5), whole(framed_note * 2)],
    "integrated_coin_machine": [whole(b"\xaa\x01\x00\x55"), whole(b"\xaa\xb8\x00\x55"),
                                cut(b"\xaa\x02\x00\x55", 2)],
    "ipass_reader": [whole(ipass_frame("0005010000")), whole(ipass_frame("0206000011223344")),
                     cut(ipass_frame("0207000000"), 3)],
    "easycard_reader": [whole(b"\x02\x00\x05\x90\x00\x00\x00\x00\x03"), whole(b"\x06")],
    "credit_card_terminal": [whole(b"\x06\x06"),
                             whole(b"\x02" + b"0" * 60 + b"APPROVED 000123 100\x03\x10")],
    "qr_scanner": [whole(b"TWQRP://ABC123?amount=100\r"), cut(b"https://pay.example/x?1\r", 5)],
    "barcode_scanner": [whole(b"/ABC1234\r"), whole(b"AB12345678901234\r")],
    "printer_status": [bytes([0x12, 0x00, 0x12, 0x00]) + whole(b"\x12", b"\x1e"),
                       bytes([0x16, 0x00, 0x0c, 0x60]) + whole(b"\x1e")],
    "server_messages": [whole(big5("StartPay?K1?30?停車費?100?0?1?0?0?2026/01/01 07:00:00?OK")),
                        whole(b"CheckLive?OK", b"RePayInfo?0?15?X?OK"),
                        cut(big5("ShowMessage?歡迎光臨?OK"), 6),
                        whole(b"SpaceData?100?30?20?OK", b"RePayInfo2?OK"),
                        whole(b"IPassBLUserRespone?0?OK", b"RemotePayCoin?0?50?R1?R2?OK")],
    "taiwan_pay": [whole(big5("TW_Pay_RS_Result?x|x|10000|x|x|4001|交易成功|x")),
                   cut(big5("TW_Pay_RS_Result?x|x||x|x|4001|交易成功|x"), 10)],
    "em_auth_host": [whole(struct.pack(">H", 203) + b"\x30" * 20 + b"3030" + bytes(179)),
                     cut(struct.pack(">H", 203) + bytes(203), 8)],
    "message_framer": [whole(b"CheckLive?OKCheckLive?OK"), cut(b"RePayInfo?0?15?X?OK", 9),
                       whole(big5("StartPay?K1?30?停車費?100?0?1?0?0?t?OK"))],
    "cf7000_reply": [whole(deposit10), cut(deposit50, 3), whole(cf7000_tubes([1, 2, 3, 4])),
                     whole(b"\x00\x10", pause=7)],
    "ipass_frame": [whole(ipass_frame("0005010000")), cut(ipass_frame("020700112233"), 4),
                    whole(b"\x00\x10\x02" + ipass_frame("0206"))],
    "client_ini": [big5("[Server]\r\nIP=127.0.0.1\r\n[Client]\r\nMachineID=1\r\nCoinCom=1\r\n"
                        "ParkName=中山停車場\r\nIPassDisCount=0.95\r\nEnOneDollar=True\r\n"
                        "[Printer]\r\nUseNormalPrinter=1\r\n")],
    "platform_ini": [b"[Ports]\r\nCOM3=/dev/ttyUSB0\r\n[Paths]\r\nPayVideo=/var/paystation/video\r\n"
                     b"[Libraries]\r\nIPassAuthTool=/opt/x/auth\r\n[Printers]\r\nA=pdf:/tmp\r\n"],
    "pay_open": [big5("1?K1?1234?停車費?100?120?0?1?0?0?0?1?a.txt?20?20?20?1?1?0??OK")],
    "err_reserve": [record("kept", b"1?211204?0?11?20?09:05:07-9,Timer9_Timer hoppers change not "
                                   b"paid: A1 asked 90 paid 0 short 90")
                    + record("going", b"1?0") + record("down", b"")
                    + record("kept", b"2?211204?-?11?20?09:05:09-9,Timer9_Timer hoppers short")
                    + bytes(64)],
    "resend_files": [b"\x00" + big5("PayInfo2?K1?100?1?0?1?0?OK\r\n"),
                     b"\x01" + b"PayInfoIPass2?K1?0?0?0?1?0?x?100?OK\r\n"],
    "key_files": [b"0123456789AB\r\nBA9876543210\r\n", b"01 23 45 67 89 AB CD EF\r\n",
                  b"00112233445566778899AABBCCDDEEFF\r\n"],
}

for name, inputs in seeds.items():
    folder = os.path.join(ROOT, name)
    os.makedirs(folder, exist_ok=True)
    for i, data in enumerate(inputs):
        with open(os.path.join(folder, "seed-%d" % i), "wb") as f:
            f.write(data)
