// Writes the tangents that an independent MikkTSpace implementation (npm's `mikktspace`, a
// WebAssembly build) computes for real meshes of the Debian package assimp-testmodels, for the
// renderer's tangent tests to compare against. Run through scripts/make_tangent_oracle.sh.
//
// For each mesh listed below: the triangles of its first primitive, unindexed, one corner after
// another; the output file holds four little-endian f32 per corner (tangent x, y, z and sign).
'use strict';
const fs = require('fs');
const path = require('path');
const { generateTangents } = require('mikktspace');

const models = '/usr/share/assimp/models/glTF2';
const meshes = [
    { file: 'ClearCoat-glTF/ClearCoatTest.gltf', mesh: 0, name: 'clearcoat_sphere' },
    { file: 'ClearCoat-glTF/ClearCoatTest.gltf', mesh: 18, name: 'clearcoat_label' },
    { file: 'BoxTexcoords-glTF/boxTexcoords.gltf', mesh: 0, name: 'box_texcoords' },
    { file: 'BoxTextured-glTF-Binary/BoxTextured.glb', mesh: 0, name: 'box_textured' },
];

function load(file) {
    const bytes = fs.readFileSync(path.join(models, file));
    if (bytes.toString('latin1', 0, 4) === 'glTF') {
        const jsonLength = bytes.readUInt32LE(12);
        const json = JSON.parse(bytes.toString('utf8', 20, 20 + jsonLength));
        const bin = bytes.subarray(20 + jsonLength + 8);
        return { json, buffers: [bin] };
    }
    const json = JSON.parse(bytes.toString('utf8'));
    const buffers = json.buffers.map((b) => fs.readFileSync(path.join(models, path.dirname(file), b.uri)));
    return { json, buffers };
}

const COMPONENTS = { SCALAR: 1, VEC2: 2, VEC3: 3, VEC4: 4 };
const SIZES = { 5121: 1, 5123: 2, 5125: 4, 5126: 4 };

function reader(gltf, index) {
    const accessor = gltf.json.accessors[index];
    const view = gltf.json.bufferViews[accessor.bufferView];
    const buffer = gltf.buffers[view.buffer];
    const width = COMPONENTS[accessor.type];
    const size = SIZES[accessor.componentType];
    const stride = view.byteStride || width * size;
    const start = (view.byteOffset || 0) + (accessor.byteOffset || 0);
    return (element, component) => {
        const at = start + element * stride + component * size;
        switch (accessor.componentType) {
            case 5121: return buffer.readUInt8(at);
            case 5123: return buffer.readUInt16LE(at);
            case 5125: return buffer.readUInt32LE(at);
            default: return buffer.readFloatLE(at);
        }
    };
}

const out = process.argv[2];
for (const { file, mesh, name } of meshes) {
    const gltf = load(file);
    const primitive = gltf.json.meshes[mesh].primitives[0];
    const position = reader(gltf, primitive.attributes.POSITION);
    const normal = reader(gltf, primitive.attributes.NORMAL);
    const uv = reader(gltf, primitive.attributes.TEXCOORD_0);
    const index = reader(gltf, primitive.indices);
    const corners = gltf.json.accessors[primitive.indices].count;
    const positions = new Float32Array(3 * corners);
    const normals = new Float32Array(3 * corners);
    const uvs = new Float32Array(2 * corners);
    for (let c = 0; c < corners; ++c) {
        const v = index(c, 0);
        for (let k = 0; k < 3; ++k) {
            positions[3 * c + k] = position(v, k);
            normals[3 * c + k] = normal(v, k);
        }
        uvs[2 * c] = uv(v, 0);
        uvs[2 * c + 1] = uv(v, 1);
    }
    const tangents = generateTangents(positions, normals, uvs);
    fs.writeFileSync(path.join(out, `${name}.f32`), Buffer.from(tangents.buffer, tangents.byteOffset, tangents.byteLength));
    console.log(`${name}: ${corners} corners`);
}
