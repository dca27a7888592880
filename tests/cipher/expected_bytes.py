#!/usr/bin/env python3
"""Works out the bytes that cipher_test.cpp expects, without the code under test.

Each cipher is written here afresh from its wire format. Run it and compare its lines with the
constants of the test; RC4 is also checked against RFC 6229.
"""
import struct

MASK = 0xFFFFFFFF
REQUEST = b"OPTIONS sip:a SIP/2.0\r\n"


def xtea_encipher(v0, v1, key, cycles=8):
    total, delta = 0, 0x9E3779B9
    for _ in range(cycles):
        v0 = (v0 + ((((v1 << 4) ^ (v1 >> 5)) + v1) ^ (total + key[total & 3]))) & MASK
        total = (total + delta) & MASK
        v1 = (v1 + ((((v0 << 4) ^ (v0 >> 5)) + v0) ^ (total + key[(total >> 11) & 3]))) & MASK
    return v0, v1


def fast(text, hex_key):
    key = struct.unpack("<4I", bytes.fromhex(hex_key))  # Each word least significant byte first.
    framed = b" " * (8 - (len(text) + 1) % 8) + text + b"\0"
    out = b""
    for i in range(0, len(framed), 8):
        out += struct.pack(">2I", *xtea_encipher(*struct.unpack(">2I", framed[i : i + 8]), key))
    return out.hex()


def rc4_stream(key, size):
    key = key or b"\0"  # An empty key is its terminating NUL.
    s, j = list(range(256)), 0
    for i in range(256):
        j = (j + s[i] + key[i % len(key)]) & 255
        s[i], s[j] = s[j], s[i]
    i = j = 0
    out = bytearray()
    for _ in range(size):
        i = (i + 1) & 255
        j = (j + s[i]) & 255
        s[i], s[j] = s[j], s[i]
        out.append(s[(s[i] + s[j]) & 255])
    return bytes(out)


def vos(text, number, password):
    sealed = bytes(a ^ b for a, b in zip(text, rc4_stream(password, len(text))))
    header = struct.pack(">4H", 0x4B53, 0, 1, 2 + len(number) + len(text))
    return (header + bytes([0, len(number)]) + number + sealed).hex()


def avs_table(seed=0x6A09E667):
    state, table = seed, []
    for _ in range(256 * 16):
        state ^= (state << 13) & MASK
        state ^= state >> 17
        state ^= (state << 5) & MASK
        table.append(state >> 24)
    return table


def avs(row, factor, text):
    table = avs_table()
    packet = bytes([row, factor]) + struct.pack(">H", len(text) + 4) + text
    scrambled = bytes(
        packet[i] ^ table[row * 16 + (i - 2) % 16] ^ factor for i in range(2, len(packet))
    )
    return (packet[:2] + scrambled).hex()


def n2c_map(position):
    left, encode = list(range(256)), []
    for j in range(256):
        encode.append(left.pop(position(j) % (256 - j)))
    return encode


def n2c(text, encode):
    return (struct.pack(">2H", 1, len(text)) + bytes(encode[b] for b in text)).hex()


DEFAULT_KEY = "5e1d07a93c42b8f06d2e91c7a4b3f058"
for text in [b"\r\n\0", b"INVITE", b"OPTIONS", b"SIP/2.0 200 OK\r\n"]:
    print("fast", text, fast(text, DEFAULT_KEY))
print("fast other key", fast(b"INVITE", "000102030405060708090a0b0c0d0eff"))
stream = rc4_stream(bytes.fromhex("0102030405"), 4112)
print("rc4 0102030405 at 0, 256, 4096:", stream[:16].hex(), stream[256:272].hex(), stream[4096:].hex())
print("rc4 833222772a at 0:", rc4_stream(bytes.fromhex("833222772a"), 16).hex())
print("rc4 empty key:", rc4_stream(b"", 8).hex())
print("vos", vos(REQUEST, b"1001", b"secret"))
print("avs row ff factor a5", avs(0xFF, 0xA5, REQUEST))
print("avs row 0 factor 0", avs(0, 0, REQUEST))
print("avs header stating 4", avs(0, 0, b""))
built_in = n2c_map(lambda j: (j + 1) * 40503)
print("n2c", n2c(REQUEST, built_in))
print("n2c 007f80feff", n2c(bytes.fromhex("007f80feff"), built_in))
print("n2c mode 2, 000ffe", n2c(bytes.fromhex("000ffe"), n2c_map(lambda j: 255 - j)))
