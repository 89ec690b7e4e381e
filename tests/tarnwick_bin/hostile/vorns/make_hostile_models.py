#!/usr/bin/env python3
"""Writes the models that the hostile model Vorns send: a C header that defines, for each set, a
NULL-terminated array of base64 texts, each the body of one ModelCreate.

    make_hostile_models.py OUTPUT_HEADER

Beside the header it writes model.bin and texture.png, the files that the URIs of the URI sets
name, with the contents that would let a reader that follows them import the model.

One set per malformed form of glTF (each set one model), and mutation sets: the example models
with bytes flipped, ranges truncated and chunks swapped by a fixed seed, one set per seed. Every
mutation set ends with an empty body, which the host refuses, so that a run whose mutations all
import still ends in a known way. Only the standard library is used.
"""

import base64
import copy
import json
import os
import random
import struct
import zlib
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..",
                                "..", "guest", "examples", "models"))
import make_models  # noqa: E402


def chunk(kind, payload, pad):
    payload += pad * (-len(payload) % 4)
    return struct.pack("<I4s", len(payload), kind) + payload


def container(text, binary=None):
    body = chunk(b"JSON", text, b" ")
    if binary is not None:
        body += chunk(b"BIN\x00", bytes(binary), b"\x00")
    return struct.pack("<4sII", b"glTF", 2, 12 + len(body)) + body


def glb(gltf, binary):
    return container(json.dumps(gltf, separators=(",", ":")).encode(), binary)


def example(make):
    """The document and buffer of an example model, before they are packed."""
    model = make()
    model.gltf["buffers"].append({"byteLength": len(model.binary)})
    return model.gltf, bytes(model.binary)


def changed(make, change):
    gltf, binary = example(make)
    gltf = copy.deepcopy(gltf)
    binary = change(gltf, binary)
    return glb(gltf, binary)


def with_image(image):
    """The floor with its texture replaced by `image` (PNG or JPEG bytes)."""
    def change(gltf, binary):
        gltf["bufferViews"].append({"buffer": 0, "byteOffset": len(binary),
                                    "byteLength": len(image)})
        gltf["images"][0] = {"bufferView": len(gltf["bufferViews"]) - 1,
                             "mimeType": "image/png" if image[1:4] == b"PNG" else "image/jpeg"}
        binary += image + b"\x00" * (-len(image) % 4)
        gltf["buffers"][0]["byteLength"] = len(binary)
        return binary
    return changed(make_models.floor, change)


def setting(*steps):
    """A change that applies each (function of the document) in turn and keeps the buffer."""
    def change(gltf, binary):
        for step in steps:
            step(gltf)
        return binary
    return change


def u32_at(data, offset, value):
    return data[:offset] + struct.pack("<I", value) + data[offset + 4:]


def png_claiming(width, height):
    image = make_models.png(2, 2, lambda x, y: (x * 255, y * 255, 0))
    # The IHDR chunk's width and height, with its CRC mended so that only the size lies.
    ihdr = b"IHDR" + struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (image[:12] + ihdr + struct.pack(">I", zlib.crc32(ihdr) & 0xFFFFFFFF) + image[33:])


def jpeg_head(width, height):
    """The markers of a baseline JPEG up to its scan header, with no scan data after them."""
    quantisation = b"\xff\xdb" + struct.pack(">H", 67) + b"\x00" + bytes([1] * 64)
    frame = (b"\xff\xc0" + struct.pack(">HBHHB", 11, 8, height, width, 1) + b"\x01\x11\x00")
    huffman = (b"\xff\xc4" + struct.pack(">H", 3 + 16 + 1) + b"\x00" + bytes([1] + [0] * 15) +
               b"\x00" + b"\xff\xc4" + struct.pack(">H", 3 + 16 + 1) + b"\x10" +
               bytes([1] + [0] * 15) + b"\x00")
    scan = b"\xff\xda" + struct.pack(">HB", 8, 1) + b"\x01\x00\x00\x3f\x00"
    return b"\xff\xd8" + quantisation + frame + huffman + scan + b"\x00\x00"


def malformed():
    cube = glb(*example(make_models.cube))
    nodes = lambda *children: setting(lambda g: g.update(nodes=[  # noqa: E731
        {"mesh": 0, "children": list(children[0])}] + [{"children": c} for c in children[1:]]))
    png = make_models.png(2, 2, lambda x, y: (x * 255, y * 255, 0))
    json_length = struct.unpack_from("<I", cube, 12)[0]
    return {
        "glb_length_lies": u32_at(cube, 8, len(cube) + 4),
        "chunk_length_lies": u32_at(cube, 12, 0xFFFFFFF0),
        "bin_chunk_length_lies": u32_at(cube, 20 + json_length, len(cube)),
        "json_not_json": container(b'{"asset":{"version":"2.0"},}'),
        "nesting_bomb": b'{"asset":{"version":"2.0","extras":' + b"[" * 200000 + b"]" * 200000 +
        b"}}",
        "buffer_uri_file": changed(make_models.cube, lambda g, b: (
            g["buffers"][0].update(uri="model.bin"), None)[1]),
        "buffer_uri_relative": changed(make_models.cube, lambda g, b: (
            g["buffers"][0].update(uri="../" + "x/" * 8 + "../" * 8 + "model.bin"), None)[1]),
        "buffer_uri_absolute": changed(make_models.cube, lambda g, b: (
            g["buffers"][0].update(uri="file:///etc/hostname"), None)[1]),
        "image_uri_file": changed(make_models.floor, setting(
            lambda g: g["images"].__setitem__(0, {"uri": "texture.png"}))),
        "image_uri_data": changed(make_models.floor, setting(
            lambda g: g["images"].__setitem__(0, {
                "uri": "data:image/png;base64," + base64.b64encode(png).decode()}))),
        "view_past_buffer": changed(make_models.cube, setting(
            lambda g: g["bufferViews"][0].update(byteLength=1 << 31))),
        "accessor_past_view": changed(make_models.cube, setting(
            lambda g: g["accessors"][0].update(count=g["accessors"][0]["count"] + 1))),
        "index_past_vertices": changed(make_models.cube, lambda g, b: (
            b[:g["bufferViews"][2]["byteOffset"]] + struct.pack("<H", 60000) +
            b[g["bufferViews"][2]["byteOffset"] + 2:])),
        "node_cycle": changed(make_models.cube, nodes([1], [2], [0])),
        "node_two_parents": changed(make_models.cube, nodes([], [0], [0])),
        "image_20000_pixels": with_image(png_claiming(20000, 20000)),
        "truncated_png": with_image(png[:len(png) - 20]),
        "truncated_jpeg": with_image(jpeg_head(2, 2)),
        "zero_byte_buffer": changed(make_models.cube, lambda g, b: (
            g["buffers"][0].update(byteLength=0), b"")[1]),
        "no_positions": changed(make_models.cube, setting(
            lambda g: g["meshes"][0]["primitives"][0]["attributes"].pop("POSITION"))),
        "unused_buffer": changed(make_models.cube, lambda g, b: (
            g["buffers"].append({"byteLength": 4, "uri": "data:application/octet-stream;base64,"
                                 "AAAAAA=="}), b)[1]),
    }


def mutate(data, rng):
    """One random damage to a GLB: bytes flipped, a 32-bit field overwritten with an extreme
    value, the data cut short, or the two chunks swapped."""
    data = bytearray(data)
    kind = rng.randrange(4)
    if kind == 0:
        for _ in range(rng.randint(1, 8)):
            data[rng.randrange(len(data))] ^= 1 << rng.randrange(8)
    elif kind == 1:
        at = rng.randrange(len(data) - 4) & ~3
        data[at:at + 4] = struct.pack("<I", rng.choice([0, 1, 0x7FFFFFFF, 0xFFFFFFFF, 0x80000000,
                                                         rng.getrandbits(32)]))
    elif kind == 2:
        del data[rng.randrange(len(data)):]
    else:
        json_length = struct.unpack_from("<I", data, 12)[0]
        json_chunk = data[12:20 + json_length]
        data = data[:12] + data[20 + json_length:] + json_chunk
    return bytes(data)


def mutations(seed, count):
    rng = random.Random(seed)
    models = [make().bytes() for make in make_models.MODELS]
    return [mutate(rng.choice(models), rng) for _ in range(count)] + [b""]


SETS = dict(malformed())
for seed in (1, 2, 3):
    SETS["mutations_%d" % seed] = None


def header():
    lines = ["/* Written by make_hostile_models.py. */", "#include <stddef.h>", ""]
    for name, model in SETS.items():
        models = [model] if model is not None else mutations(int(name.split("_")[1]), 60)
        lines.append("static const char* const models_%s[] = {" % name)
        for data in models:
            text = base64.b64encode(data).decode()
            lines += ['    "%s"' % text[i:i + 96] for i in range(0, len(text), 96)] or ['    ""']
            lines[-1] += ","
        lines += ["    NULL,", "};", ""]
    return "\n".join(lines) + "\n"


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_hostile_models.py OUTPUT_HEADER")
    with open(sys.argv[1], "w") as file:
        file.write(header())
    folder = os.path.dirname(os.path.abspath(sys.argv[1]))
    targets = {"model.bin": example(make_models.cube)[1],
               "texture.png": make_models.png(2, 2, lambda x, y: (x * 255, y * 255, 0))}
    for name, data in targets.items():
        with open(os.path.join(folder, name), "wb") as file:
            file.write(data)


if __name__ == "__main__":
    main()
