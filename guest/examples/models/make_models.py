#!/usr/bin/env python3
"""Writes the example Vorns' models: binary glTF 2.0 files, and a C header that holds the base64
text of each, ready to go into a ModelCreate command.

    make_models.py OUTPUT_FOLDER

Every model is self-contained: one GLB file with a JSON chunk and a BIN chunk, flat-shaded
triangles with POSITION and NORMAL (TEXCOORD_0 too where textured), 16-bit indices and a
metallic-roughness material for each primitive. The floor carries its texture as a PNG in the BIN
chunk; the crystal is translucent (alpha mode BLEND). Only the standard library is used.
"""

import base64
import json
import math
import os
import struct
import sys
import zlib

FLOAT = 5126
UNSIGNED_SHORT = 5123
ARRAY_BUFFER = 34962
ELEMENT_ARRAY_BUFFER = 34963


# Vectors are tuples of three floats.
def sub(a, b):
    return tuple(x - y for x, y in zip(a, b))


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def dot(a, b):
    return sum(x * y for x, y in zip(a, b))


def normalize(a):
    length = math.sqrt(dot(a, a))
    return tuple(x / length for x in a)


def mean(points):
    return tuple(sum(p[i] for p in points) / len(points) for i in range(3))


def as_float32(value):
    return struct.unpack("<f", struct.pack("<f", value))[0]


class Primitive:
    """Flat-shaded triangles of one material: every triangle has vertices of its own, which carry
    the triangle's normal."""

    def __init__(self, material):
        self.material = material
        self.positions = []
        self.normals = []
        self.uvs = []

    def triangle(self, a, b, c, outside, uv=None):
        """Adds the triangle a, b, c, wound counter-clockwise as seen from the point `outside`."""
        normal = normalize(cross(sub(b, a), sub(c, a)))
        if dot(normal, sub(outside, a)) < 0:
            b, c = c, b
            normal = tuple(-x for x in normal)
        for point in (a, b, c):
            self.positions.append(point)
            self.normals.append(normal)
            if uv is not None:
                self.uvs.append(uv(point))

    def solid(self, faces, centre=None):
        """Adds the faces of a convex solid (each a convex polygon, as a list of corners), every
        face turned away from `centre`, by default the mean of the corners."""
        if centre is None:
            centre = mean([corner for face in faces for corner in face])
        for face in faces:
            # The point outside a face: its centre pushed away from the solid's centre.
            middle = mean(face)
            outside = tuple(m + (m - c) for m, c in zip(middle, centre))
            for i in range(1, len(face) - 1):
                self.triangle(face[0], face[i], face[i + 1], outside)


def prism(bottom, top):
    """The faces of a solid between two polygons with corresponding corners."""
    n = len(bottom)
    sides = [[bottom[i], bottom[(i + 1) % n], top[(i + 1) % n], top[i]] for i in range(n)]
    return [bottom, top] + sides


def png(width, height, pixel):
    """An 8-bit RGB PNG image; `pixel(x, y)` gives the colour of each pixel."""

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    rows = b"".join(b"\x00" + bytes(c for x in range(width) for c in pixel(x, y))
                    for y in range(height))
    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


class Glb:
    """One glTF document whose buffer is the GLB's BIN chunk."""

    def __init__(self, name):
        self.name = name
        self.binary = bytearray()
        self.gltf = {
            "asset": {"version": "2.0", "generator": "tarnwick example models"},
            "scene": 0,
            "scenes": [{"name": name, "nodes": [0]}],
            "nodes": [{"name": name, "mesh": 0}],
            "meshes": [{"name": name, "primitives": []}],
            "materials": [],
            "accessors": [],
            "bufferViews": [],
            "buffers": [],
        }

    def view(self, data, target=None):
        while len(self.binary) % 4:
            self.binary.append(0)
        view = {"buffer": 0, "byteOffset": len(self.binary), "byteLength": len(data)}
        if target is not None:
            view["target"] = target
        self.binary += data
        self.gltf["bufferViews"].append(view)
        return len(self.gltf["bufferViews"]) - 1

    def accessor(self, values, kind, with_bounds=False):
        """Float vectors (VEC2, VEC3) or 16-bit indices (SCALAR), each in a view of its own."""
        if kind == "SCALAR":
            data = struct.pack("<%dH" % len(values), *values)
            accessor = {"componentType": UNSIGNED_SHORT, "type": kind}
            view = self.view(data, ELEMENT_ARRAY_BUFFER)
        else:
            flat = [as_float32(x) for value in values for x in value]
            data = struct.pack("<%df" % len(flat), *flat)
            accessor = {"componentType": FLOAT, "type": kind}
            view = self.view(data, ARRAY_BUFFER)
        accessor = {"bufferView": view, **accessor, "count": len(values)}
        if with_bounds:
            width = len(values[0])
            columns = [[as_float32(value[i]) for value in values] for i in range(width)]
            accessor["min"] = [min(c) for c in columns]
            accessor["max"] = [max(c) for c in columns]
        self.gltf["accessors"].append(accessor)
        return len(self.gltf["accessors"]) - 1

    def material(self, name, colour, metallic, roughness, **extra):
        pbr = {"baseColorFactor": list(colour), "metallicFactor": metallic,
               "roughnessFactor": roughness}
        if "texture" in extra:
            pbr["baseColorTexture"] = {"index": extra.pop("texture")}
        self.gltf["materials"].append({"name": name, "pbrMetallicRoughness": pbr, **extra})
        return len(self.gltf["materials"]) - 1

    def texture(self, image_png, sampler):
        view = self.view(image_png)
        self.gltf.setdefault("images", []).append({"bufferView": view, "mimeType": "image/png"})
        self.gltf.setdefault("samplers", []).append(sampler)
        self.gltf.setdefault("textures", []).append(
            {"source": len(self.gltf["images"]) - 1, "sampler": len(self.gltf["samplers"]) - 1})
        return len(self.gltf["textures"]) - 1

    def primitive(self, primitive):
        attributes = {
            "POSITION": self.accessor(primitive.positions, "VEC3", with_bounds=True),
            "NORMAL": self.accessor(primitive.normals, "VEC3"),
        }
        if primitive.uvs:
            attributes["TEXCOORD_0"] = self.accessor(primitive.uvs, "VEC2")
        indices = self.accessor(list(range(len(primitive.positions))), "SCALAR")
        self.gltf["meshes"][0]["primitives"].append(
            {"attributes": attributes, "indices": indices, "material": primitive.material})

    def bytes(self):
        self.gltf["buffers"].append({"byteLength": len(self.binary)})
        text = json.dumps(self.gltf, separators=(",", ":")).encode()
        text += b" " * (-len(text) % 4)
        binary = bytes(self.binary) + b"\x00" * (-len(self.binary) % 4)
        total = 12 + 8 + len(text) + 8 + len(binary)
        return (struct.pack("<4sII", b"glTF", 2, total) +
                struct.pack("<I4s", len(text), b"JSON") + text +
                struct.pack("<I4s", len(binary), b"BIN\x00") + binary)


def cube():
    glb = Glb("cube")
    paint = Primitive(glb.material("orange paint", (0.95, 0.45, 0.1, 1.0), 0.0, 0.45))
    h = 0.5
    bottom = [(-h, -h, -h), (h, -h, -h), (h, -h, h), (-h, -h, h)]
    top = [(x, h, z) for x, _, z in bottom]
    paint.solid(prism(bottom, top))
    glb.primitive(paint)
    return glb


def floor():
    """A 14 by 14 square at height 0, facing up, tiled with a texture of one tile per unit."""
    glb = Glb("floor")

    def tile(x, y):
        return (110, 110, 128) if x == 0 or y == 0 else (205, 205, 212)

    texture = glb.texture(png(16, 16, tile),
                          {"magFilter": 9729, "minFilter": 9987, "wrapS": 10497, "wrapT": 10497})
    tiles = Primitive(glb.material("tiles", (1.0, 1.0, 1.0, 1.0), 0.0, 0.85, texture=texture))
    h = 7.0
    corners = [(-h, 0.0, -h), (h, 0.0, -h), (h, 0.0, h), (-h, 0.0, h)]
    above = (0.0, 1.0, 0.0)

    def uv(point):
        return (point[0] + h, point[2] + h)

    tiles.triangle(corners[0], corners[1], corners[2], above, uv)
    tiles.triangle(corners[0], corners[2], corners[3], above, uv)
    glb.primitive(tiles)
    return glb


def pyramid():
    """A square base of side 1 at height 0 and the apex at height 1."""
    glb = Glb("pyramid")
    red = Primitive(glb.material("marker red", (0.9, 0.1, 0.12, 1.0), 0.0, 0.35,
                                 emissiveFactor=[0.25, 0.0, 0.0]))
    base = [(-0.5, 0.0, -0.5), (0.5, 0.0, -0.5), (0.5, 0.0, 0.5), (-0.5, 0.0, 0.5)]
    apex = (0.0, 1.0, 0.0)
    red.solid([base] + [[base[i], base[(i + 1) % 4], apex] for i in range(4)])
    glb.primitive(red)
    return glb


def crystal():
    """An octahedron of translucent glass, seen from both sides."""
    glb = Glb("crystal")
    glass = Primitive(glb.material("glass", (0.45, 0.8, 1.0, 0.4), 0.0, 0.05,
                                   alphaMode="BLEND", doubleSided=True))
    ring = [(0.5, 0.0, 0.0), (0.0, 0.0, 0.5), (-0.5, 0.0, 0.0), (0.0, 0.0, -0.5)]
    faces = []
    for tip in ((0.0, 0.8, 0.0), (0.0, -0.8, 0.0)):
        faces += [[ring[i], ring[(i + 1) % 4], tip] for i in range(4)]
    glass.solid(faces)
    glb.primitive(glass)
    return glb


def spaceship():
    """A small ship with its nose along +Z: hull, wings and fin, a cockpit canopy and a glowing
    engine at the tail."""
    glb = Glb("spaceship")
    hull = Primitive(glb.material("hull", (0.75, 0.77, 0.8, 1.0), 0.8, 0.3))
    canopy = Primitive(glb.material("canopy", (0.1, 0.25, 0.6, 1.0), 0.1, 0.1))
    engine = Primitive(glb.material("engine", (1.0, 0.55, 0.15, 1.0), 0.0, 1.0,
                                    emissiveFactor=[1.0, 0.45, 0.1]))

    nose = (0.0, 0.0, 1.3)
    middle = [(0.0, 0.28, 0.1), (0.3, 0.0, 0.1), (0.0, -0.18, 0.1), (-0.3, 0.0, 0.1)]
    tail = [(0.0, 0.18, -0.8), (0.2, 0.0, -0.8), (0.0, -0.12, -0.8), (-0.2, 0.0, -0.8)]
    inside = (0.0, 0.03, 0.0)
    hull.solid([[nose, middle[i], middle[(i + 1) % 4]] for i in range(4)] +
               [[middle[i], middle[(i + 1) % 4], tail[(i + 1) % 4], tail[i]] for i in range(4)],
               inside)
    engine.solid([tail], inside)

    for side in (1.0, -1.0):
        wing = [(side * 0.25, 0.0, 0.3), (side * 0.2, 0.0, -0.6), (side * 1.1, 0.0, -0.75)]
        hull.solid(prism([(x, y - 0.03, z) for x, y, z in wing],
                         [(x, y + 0.03, z) for x, y, z in wing]))
    fin = [(0.0, 0.15, -0.35), (0.0, 0.13, -0.8), (0.0, 0.6, -0.88)]
    hull.solid(prism([(x - 0.025, y, z) for x, y, z in fin],
                     [(x + 0.025, y, z) for x, y, z in fin]))

    rim = [(0.0, 0.2, 0.6), (0.13, 0.17, 0.25), (0.0, 0.22, -0.05), (-0.13, 0.17, 0.25)]
    top = (0.0, 0.36, 0.22)
    canopy.solid([rim] + [[rim[i], rim[(i + 1) % 4], top] for i in range(4)])

    for primitive in (hull, canopy, engine):
        glb.primitive(primitive)
    return glb


MODELS = [cube, floor, pyramid, crystal, spaceship]


def header(models):
    lines = ["/* Written by make_models.py: the example models, each the base64 text of a GLB. */",
             "#ifndef EXAMPLE_MODELS_H", "#define EXAMPLE_MODELS_H", ""]
    for name, data in models:
        text = base64.b64encode(data).decode()
        lines.append("static const char model_%s[] =" % name)
        lines += ['    "%s"' % text[i:i + 96] for i in range(0, len(text), 96)]
        lines[-1] += ";"
        lines.append("")
    lines.append("#endif")
    return "\n".join(lines) + "\n"


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_models.py OUTPUT_FOLDER")
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    models = [(make.__name__, make().bytes()) for make in MODELS]
    for name, data in models:
        with open(os.path.join(folder, name + ".glb"), "wb") as file:
            file.write(data)
    with open(os.path.join(folder, "example_models.h"), "w") as file:
        file.write(header(models))


if __name__ == "__main__":
    main()
