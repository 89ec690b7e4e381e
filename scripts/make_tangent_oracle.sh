#!/usr/bin/env bash
# Writes tests/brisolet/import/data/*.f32: the tangents that npm's `mikktspace` (an independent
# MikkTSpace implementation) computes for real meshes of assimp-testmodels. The tangent tests
# compare the renderer's own implementation against them. The package is installed into a
# scratch folder outside the repository and removed afterwards; run this only to add meshes.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
(cd "$scratch" && npm install --silent --no-audit --no-fund mikktspace@1.1.1 >&2)
NODE_PATH="$scratch/node_modules" node "$root/tests/brisolet/import/data/make_tangent_oracle.cjs" \
    "$root/tests/brisolet/import/data"
