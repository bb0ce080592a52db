"""The three readers of the model file give one verdict on every file.

The library's loader (txLoad), the command's `trelvox info`
(tools/cli/model_file.cpp, then the library) and Network.load (the
package's count reader, the library, then its check of the copies) run
over valid files of the fuzz seeds' shapes and a generated table of
damaged ones. The library takes every weight form, record number and
record pattern count as stored; the front ends refuse a file in which they
disagree, as in no file the library writes, and networks they cannot use
(no inputs, a layer without units). Apart from those two kinds of file,
all three must agree.

`trelvox info` is the program TRELVOX_COMMAND names (the test command sets it
to its Linux build's); without it the test is skipped.
"""
import ctypes
import os
import re
import struct
import subprocess
from concurrent.futures import ThreadPoolExecutor

import pytest

import trelvox
from trelvox import _library

CLI = os.environ.get("TRELVOX_COMMAND")

# The shapes fuzz/make_seeds.cpp writes: inputs, layer sizes, patterns, workers.
SEED_SHAPES = [(2, [3, 1], 4, 2), (1, [1], 1, 1), (3, [2, 2, 2], 5, 3), (2, [1], 3, 0)]
LOADED = b"Neural network is created"

# Why the front ends refuse a file the library loads, as `trelvox info` says it.
COPIES_DISAGREE = re.compile(r"has another number|pattern count differs from its owner's|"
                             r"disagree with its weights|differs from the network's")
UNUSABLE = re.compile(r"the input count is 0|has 0 units|the output count is 0")


def save(tmp_path, name, inputs, sizes, patterns, workers):
    """The bytes of the model file the library saves for a new network."""
    lib = _library.library()
    with _library.generator_lock:
        _library.seed_generator(7)
        network = lib.txCreate(inputs, len(sizes) + 1, patterns, workers, 0.5,
                               _library.int_array(sizes), 0, None)
    path = tmp_path / name
    try:
        assert lib.txSave(network, _library.save_path(path)) == 1
    finally:
        lib.txDelete(network)
    return path.read_bytes()


def with_int(data, offset, value):
    return data[:offset] + struct.pack("<i", value) + data[offset + 4:]


def fields(data):
    """Offsets of every 32-bit count in a valid file: the header, each
    layer record's four, each worker record's four."""
    inputs, _, layer_count, workers, _ = struct.unpack_from("<5i", data, 0)
    offsets, at = list(range(0, 20, 4)), 20
    for chain in range(workers + 1):
        if chain:
            offsets += range(at, at + 16, 4)
            at += 16
        n = inputs
        for _ in range(layer_count - 1):
            _, _, u, _ = struct.unpack_from("<4i", data, at)
            offsets += range(at, at + 16, 4)
            at += 16 + 16 * u * (2 * n + 1)
            n = u
    return offsets


def damaged(data):
    """Truncations, trailing bytes, counts set to values around and beyond
    their range, and single flipped bits, as (what, bytes)."""
    cases = [(f"cut to {n} bytes", data[:n]) for n in range(0, len(data), 3)]
    cases += [("one byte more", data + b"\x7f"), ("eight bytes more", data + bytes(8))]
    for offset in fields(data):
        value = struct.unpack_from("<i", data, offset)[0]
        for other in {0, 1, -1, value - 1, value + 1, 2**24 + 1, 2**31 - 1} - {value}:
            cases.append((f"count at {offset} set to {other}", with_int(data, offset, other)))
    for offset in range(0, len(data), 5 if len(data) < 1500 else 23):
        for bit in (0x01, 0x80):
            flipped = bytearray(data)
            flipped[offset] ^= bit
            cases.append((f"bit {bit:#x} of byte {offset} flipped", bytes(flipped)))
    return cases


def valid_files(tmp_path):
    files = [(f"seed {k}", save(tmp_path, f"seed{k}.bin", *shape))
             for k, shape in enumerate(SEED_SHAPES)]
    files.append(("no patterns, no workers", save(tmp_path, "empty.bin", 2, [1], 0, 0)))
    # Longer than the piece the command reads a file in at first.
    files.append(("no workers, 320 kB", save(tmp_path, "wide.bin", 100, [100, 1], 0, 0)))
    # As a network trained on that many rows saves it: the header, the
    # network's layer record, the one worker's share and its layer record.
    many = save(tmp_path, "many.bin", 1, [1], 1, 1)
    for offset in (16, 20 + 12, 84 + 12, 100 + 12):
        many = with_int(many, offset, 2**24 + 1)
    files.append(("2**24 + 1 patterns", many))
    return files


def unusable_files(tmp_path):
    return [("no inputs", save(tmp_path, "no-inputs.bin", 0, [2, 1], 3, 1)),
            ("a layer without units", save(tmp_path, "no-units.bin", 2, [0, 1], 3, 1))]


def library_loads(path):
    log = ctypes.create_string_buffer(4096)
    lib = _library.library()
    with _library.generator_lock:
        network = lib.txLoad(_library.load_path(path), len(log), log)
    lib.txDelete(network)
    return LOADED in log.value


def info_accepts(path):
    done = subprocess.run([CLI, "info", str(path)], capture_output=True, text=True)
    assert done.returncode in (0, 2), done.stderr  # a verdict, never a crash
    return done.returncode == 0, done.stderr


def package_loads(path):
    try:
        trelvox.Network.load(path).close()
    except ValueError as error:
        return False, str(error)
    return True, ""


@pytest.mark.skipif(not CLI, reason="TRELVOX_COMMAND does not name the trelvox command")
def test_readers_agree(tmp_path):
    valid = valid_files(tmp_path)
    cases = [(f"{name}: valid", data) for name, data in valid]
    cases += [(f"{name}: unusable", data) for name, data in unusable_files(tmp_path)]
    for name, data in valid[:len(SEED_SHAPES)]:
        cases += [(f"{name}: {what}", bad) for what, bad in damaged(data)]
    paths = []
    for k, (_, data) in enumerate(cases):
        paths.append(tmp_path / f"case{k}.bin")
        paths[-1].write_bytes(data)

    with ThreadPoolExecutor(max_workers=6) as pool:
        info = list(pool.map(info_accepts, paths))
    kinds = {"all accept": 0, "all refuse": 0, "copies disagree": 0, "unusable": 0}
    for (what, _), path, (cli, cli_says) in zip(cases, paths, info):
        library = library_loads(path)
        package, package_says = package_loads(path)
        assert cli == package, f"{what}: info {cli_says!r}, Network.load {package_says!r}"
        if what.endswith(": valid"):
            assert library and cli, f"{what}: {cli_says}"
        if library == cli:
            kinds["all accept" if cli else "all refuse"] += 1
            continue
        # Only the library loads it: the front ends' own checks refused it.
        assert library, f"{what}: the front ends take a file the library does not"
        if COPIES_DISAGREE.search(cli_says):
            kinds["copies disagree"] += 1
        elif UNUSABLE.search(cli_says) and what.endswith(": unusable"):
            kinds["unusable"] += 1
        else:
            pytest.fail(f"{what}: the library loads it, info says {cli_says!r}")
    # The table holds every kind, so that no agreement is vacuous.
    assert all(kinds.values()), kinds
    print(kinds)


@pytest.mark.skipif(not CLI, reason="TRELVOX_COMMAND does not name the trelvox command")
@pytest.mark.parametrize("shape, line", [
    ((3, [2, 2, 2], 5, 3), "workers     3, sharing the patterns 1 1 3"),
    ((2, [1], 3, 0), "workers     0"),
])
def test_info_names_the_workers_and_their_shares(tmp_path, shape, line):
    save(tmp_path, "model.bin", *shape)
    done = subprocess.run([CLI, "info", str(tmp_path / "model.bin")], capture_output=True,
                          text=True)
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines()[-1] == line
