import copy
import ctypes
import os
import pickle
import struct
import subprocess
import sys
import threading

import numpy as np
import pytest

import trelvox
from trelvox import _library
from trelvox._validation import float_array


def forward(weights_by_layer, x):
    """The network's outputs by numpy, from the weight blocks of a model file."""
    for block in weights_by_layer:
        x = 1.0 / (np.exp(-(block[:, 0] + block[:, 1:] @ x)) + 1.0)
    return x


def network_weights(data):
    """The network chain's weight blocks (units x inputs+1) from model file bytes."""
    inputs, _, layer_count, _, _ = struct.unpack_from("<5i", data, 0)
    offset, blocks = 20, []
    for _ in range(layer_count - 1):
        _, n, u, _ = struct.unpack_from("<4i", data, offset)
        offset += 16
        blocks.append(np.frombuffer(data, "<f8", u * (n + 1), offset).reshape(u, n + 1))
        offset += 16 * u * (2 * n + 1)
    return blocks


def flipped(data, *offsets):
    """data with the lowest bit of the bytes at offsets flipped."""
    data = bytearray(data)
    for offset in offsets:
        data[offset] ^= 1
    return bytes(data)


class TestConstruction:
    def test_shape_and_log(self):
        with trelvox.Network(2, [3, 1], 4, workers=2) as network:
            assert (network.input_count, network.output_count) == (2, 1)
            assert network.layer_sizes == (3, 1)
            assert (network.worker_count, network.pattern_count) == (2, 4)
            assert network.log.splitlines() == [
                "Создание слоя", "Создание слоя",
                "Создание нейронных сетей для параллельных вычислений",
                "Neural network for processor 1 is created",
                "Neural network for processor 2 is created",
                "Копирование матрицы весов", "Neural network is created"]

    @pytest.mark.parametrize("capacity, log", [(0, ""), (15, "Создание слоя\n")])
    def test_small_log_keeps_whole_messages(self, capacity, log):
        with trelvox.Network(2, [1], 4, log_capacity=capacity) as network:
            assert network.log == log

    @pytest.mark.parametrize("arguments, error, match", [
        (dict(inputs=0), ValueError, "inputs must be between 1"),
        (dict(inputs=2.0), TypeError, "inputs must be an integer"),
        (dict(inputs=True), TypeError, "inputs must be an integer"),
        (dict(inputs=2**31), ValueError, "inputs must be between"),
        (dict(layer_sizes=[]), ValueError, "at least the output layer"),
        (dict(layer_sizes=[3, 0]), ValueError, r"layer_sizes\[1\] must be between 1"),
        (dict(layer_sizes=3), TypeError, "sequence of unit counts"),
        (dict(layer_sizes="31"), TypeError, "sequence of unit counts"),
        (dict(layer_sizes=[2.5]), TypeError, "must be an integer"),
        (dict(patterns=0), ValueError, "patterns must be between 1"),
        (dict(workers=0), ValueError, "workers must be between 1"),
        (dict(workers=5), ValueError, r"workers \(5\) must not exceed patterns \(4\)"),
        (dict(init_range=float("nan")), ValueError, "init_range must be finite"),
        (dict(init_range="0.5"), TypeError, "init_range must be a real number"),
        (dict(seed=-1), ValueError, "seed must be between 0 and 4294967295"),
        (dict(seed=2**32), ValueError, "seed must be between 0 and 4294967295"),
        (dict(log_capacity=-1), ValueError, "log_capacity must be between 0"),
        (dict(inputs=2**16, layer_sizes=[2**15]), ValueError, "weights of layer 1"),
        (dict(inputs=2**16, patterns=2**15 + 1), ValueError, "training inputs"),
        (dict(layer_sizes=[2**16], patterns=2**15 + 1), ValueError, "training targets"),
    ])
    def test_bad_arguments(self, arguments, error, match):
        given = dict(inputs=2, layer_sizes=[3, 1], patterns=4) | arguments
        with pytest.raises(error, match=match):
            trelvox.Network(**given)

    def test_more_memory_than_the_machine_has(self):
        # Every array fits a 32-bit count; all of them together would not
        # fit in memory, and the library could only fail by aborting.
        with pytest.raises(MemoryError, match="the network needs about"):
            trelvox.Network(40000, [40000, 40000, 40000], 1)

    @pytest.mark.skipif(sys.platform == "win32", reason="no address-space limit to set")
    def test_beyond_the_process_memory_limit(self):
        # Under ulimit -v the library's allocation would fail and abort the
        # interpreter; the package refuses first.
        code = ("import resource, trelvox\n"
                "resource.setrlimit(resource.RLIMIT_AS, (3 << 30, resource.RLIM_INFINITY))\n"
                "try:\n"
                "    trelvox.Network(8000, [8000], 10)\n"
                "except MemoryError as error:\n"
                "    print(error)\n")
        done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True)
        assert done.returncode == 0, done.stderr
        assert "more than this process's memory limit allows" in done.stdout

    @pytest.mark.skipif(not os.path.exists("/proc/self/statm"),
                        reason="resident memory read from /proc")
    def test_memory_estimate_is_what_a_network_holds(self, monkeypatch):
        # A fresh interpreter's resident memory grows, once a network of
        # many workers is built and has trained, by what the network holds. The
        # estimate must cover that and not much more, so that a network
        # that fits in the memory left is built and one that does not is
        # refused.
        from trelvox import _validation
        from trelvox.network import _network_bytes
        shape = dict(inputs=400, layer_sizes=[400, 10], patterns=64, workers=16)
        code = ("import os, numpy as np, trelvox\n"
                "def resident():\n"
                "    with open('/proc/self/statm') as statm:\n"
                "        return int(statm.read().split()[1]) * os.sysconf('SC_PAGE_SIZE')\n"
                "X = np.random.default_rng(0).random((64, 400)); T = np.zeros((64, 10))\n"
                "trelvox.Network(2, [1], 1).close()  # the library loaded\n"
                "before = resident()\n"
                f"network = trelvox.Network(**{shape!r}, seed=1)\n"
                "network.set_patterns(X, T); network.learn(2, 0.5)\n"
                "print(resident() - before)\n")
        done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True)
        assert done.returncode == 0, done.stderr
        held = int(done.stdout)
        estimate = _network_bytes(shape["inputs"], shape["layer_sizes"], shape["workers"],
                                  shape["patterns"])
        assert held / 1.1 <= estimate <= held * 1.25

        monkeypatch.setattr(_validation, "address_space_left", lambda: None)
        monkeypatch.setattr(_validation, "physical_memory", lambda: int(held * 1.3))
        trelvox.Network(**shape).close()
        monkeypatch.setattr(_validation, "physical_memory", lambda: held // 2)
        with pytest.raises(MemoryError, match="the network needs about"):
            trelvox.Network(**shape)

    @pytest.mark.parametrize("workers", [1, 3])
    def test_same_seed_same_bits(self, patterns, workers):
        X, T = patterns

        def model(seed):
            with trelvox.Network(3, [4, 2], len(X), workers, seed=seed) as network:
                network.set_patterns(X, T)
                network.learn(20, 1.0)
                return network.to_bytes()

        assert model(5) == model(5)
        assert model(5) != model(6)

    def test_seeding_serialised_across_threads(self):
        # Seeded creations in threads, while other threads load model files
        # (loading draws from the runtime generator too), give each seed's
        # serial weights.
        expected = {}
        for seed in range(4):
            with trelvox.Network(8, [16, 4], 8, 2, seed=seed) as network:
                expected[seed] = network.to_bytes()
        saved = trelvox.Network(8, [16, 4], 8, 2).to_bytes()
        got, failures, creating = {}, [], threading.Event()

        def create(seed):
            try:
                for _ in range(20):
                    with trelvox.Network(8, [16, 4], 8, 2, seed=seed) as network:
                        got.setdefault(seed, set()).add(network.to_bytes())
            except Exception as error:  # reported below, not lost in the thread
                failures.append(error)

        def load():
            while creating.is_set():
                trelvox.Network.from_bytes(saved).close()

        creating.set()
        loaders = [threading.Thread(target=load) for _ in range(3)]
        creators = [threading.Thread(target=create, args=(seed,)) for seed in expected]
        for thread in loaders + creators:
            thread.start()
        for thread in creators:
            thread.join()
        creating.clear()
        for thread in loaders:
            thread.join()
        assert not failures
        assert got == {seed: {data} for seed, data in expected.items()}


class TestTraining:
    def test_learn_returns_norma_and_logs_each_iteration(self, patterns):
        X, T = patterns
        with trelvox.Network(3, [5, 2], len(X), 2, seed=1) as network:
            network.set_patterns(X, T)
            first = network.learn(1, 2.0)
            norma = network.learn(3, 2.0)
            lines = [line for line in network.log.splitlines() if line.startswith("Iteration")]
            assert [line.split(":")[0] for line in lines] == [
                "Iteration 0", "Iteration 0", "Iteration 1", "Iteration 2"]
            assert lines[-1].endswith(f"norma = {norma:.6f}")
            assert 0 < norma < first
            assert network.learn(0, 2.0) == 0.0

    def test_epsilon_stops_training(self, patterns):
        X, T = patterns
        with trelvox.Network(3, [5, 2], len(X), seed=1) as network:
            network.set_patterns(X, T)
            network.learn(1, 2.0, epsilon=1.0)
            assert sum(line.startswith("Iteration") for line in network.log.splitlines()) == 1

    def test_learn_needs_patterns(self):
        with trelvox.Network(2, [1], 4) as network:
            with pytest.raises(RuntimeError, match="set_patterns must"):
                network.learn(1, 1.0)

    @pytest.mark.parametrize("arguments, error, match", [
        (dict(iterations=-1), ValueError, "iterations must be between 0"),
        (dict(iterations=2**31), ValueError, "iterations must be between 0"),
        (dict(iterations=1.0), TypeError, "iterations must be an integer"),
        (dict(alpha=float("inf")), ValueError, "alpha must be finite"),
        (dict(epsilon=float("nan")), ValueError, "epsilon must be finite"),
        (dict(weight_decay="0"), TypeError, "weight_decay must be a real number"),
    ])
    def test_bad_learn_arguments(self, trained, arguments, error, match):
        with pytest.raises(error, match=match):
            trained.learn(**(dict(iterations=1, alpha=1.0) | arguments))

    @pytest.mark.parametrize("inputs, targets, error, match", [
        (np.zeros((39, 3)), np.zeros((39, 2)), ValueError, "inputs must have 40 rows"),
        (np.zeros((40, 4)), np.zeros((40, 2)), ValueError, "inputs must have 3 columns"),
        (np.zeros((40, 3)), np.zeros((40, 1)), ValueError, "targets must have 2 columns"),
        (np.zeros(120), np.zeros((40, 2)), ValueError, "inputs must be a 2-D array"),
        (np.full((40, 3), np.nan), np.zeros((40, 2)), ValueError, r"non-finite value at \[0, 0\]"),
        (np.zeros((40, 3)), np.full((40, 2), np.inf), ValueError, "targets holds a non-finite"),
        (np.full((40, 3), "1"), np.zeros((40, 2)), TypeError, "inputs must hold real numbers"),
        (np.zeros((40, 3), complex), np.zeros((40, 2)), TypeError, "must hold real numbers"),
    ])
    def test_bad_patterns(self, trained, inputs, targets, error, match):
        with pytest.raises(error, match=match):
            trained.set_patterns(inputs, targets)

    def test_patterns_in_any_layout_and_type(self, patterns):
        # Fortran order, float32 and a strided view reach the library as the
        # same values as the C-contiguous float64 original.
        X, T = patterns
        X32 = X.astype(np.float32)
        results = []
        for inputs in (X32.astype(np.float64), np.asfortranarray(X32), X32,
                       np.repeat(X32, 2, axis=0)[::2]):
            with trelvox.Network(3, [5, 2], len(X), seed=3) as network:
                network.set_patterns(inputs, T)
                results.append(network.learn(5, 1.0))
        assert len(set(results)) == 1

    def test_c_contiguous_float64_is_not_copied(self, patterns):
        X, _ = patterns
        assert float_array(X, "X") is X
        assert float_array(X.T, "X").flags.c_contiguous

    def test_same_results_as_the_c_interface(self, patterns):
        # The calls that a C host makes, through the header's prototypes,
        # give the same weights, norma and outputs as the wrapper.
        X, T = patterns
        lib = _library.library()
        log = ctypes.create_string_buffer(4096)
        with _library.generator_lock:
            _library.seed_generator(21)
            handle = lib.txCreate(3, 3, 40, 3, 0.5, _library.int_array([5, 2]), 4096, log)
        lib.txSetPatterns(handle, X.ctypes.data, T.ctypes.data)
        norma = lib.txLearn(handle, 25, 1.5, 0.0, 0.01)
        out = np.empty(2)
        lib.txRecognize(handle, X[7].ctypes.data, out.ctypes.data)
        lib.txDelete(handle)

        with trelvox.Network(3, [5, 2], 40, workers=3, seed=21) as network:
            network.set_patterns(X, T)
            assert network.learn(25, 1.5, weight_decay=0.01) == norma
            assert np.array_equal(network.recognize(X[7]), out)
            assert network.log == log.value.decode("cp1251")

    def test_recognize_matches_a_numpy_forward_pass(self, trained, patterns):
        X, _ = patterns
        blocks = network_weights(trained.to_bytes())
        expected = np.array([forward(blocks, x) for x in X])
        np.testing.assert_allclose(trained.recognize(X), expected, rtol=1e-12)


class TestRecognize:
    def test_one_row_or_many(self, trained, patterns):
        X, _ = patterns
        many = trained.recognize(X)
        assert many.shape == (40, 2)
        assert np.array_equal(trained.recognize(X[3]), many[3])
        assert trained.recognize(np.empty((0, 3))).shape == (0, 2)
        assert np.array_equal(trained.recognize(X[::-1]), many[::-1])

    @pytest.mark.parametrize("inputs, match", [
        (np.zeros(2), r"row of 3 values .* not of shape \(2,\)"),
        (np.zeros((4, 2)), r"not of shape \(4, 2\)"),
        (np.zeros((1, 1, 3)), "not of shape"),
        (np.float64(1.0), "not of shape"),
        (np.array([0.0, np.nan, 0.0]), "non-finite value at"),
    ])
    def test_bad_inputs(self, trained, inputs, match):
        with pytest.raises(ValueError, match=match):
            trained.recognize(inputs)


class TestModelFile:
    def test_round_trip(self, trained, patterns, tmp_path):
        X, T = patterns
        path = tmp_path / "model.bin"
        trained.save(path)
        with trelvox.Network.load(path) as loaded:
            assert (loaded.input_count, loaded.output_count) == (3, 2)
            assert (loaded.layer_sizes, loaded.worker_count, loaded.pattern_count) == (
                (5, 2), 2, 40)
            assert loaded.log.endswith("Neural network is created\n")
            assert np.array_equal(loaded.recognize(X), trained.recognize(X))
            assert loaded.to_bytes() == path.read_bytes()
            # Training goes on from the saved weights as in the original.
            loaded.set_patterns(X, T)
            trained.set_patterns(X, T)
            assert loaded.learn(5, 2.0) == trained.learn(5, 2.0)
            assert loaded.to_bytes() == trained.to_bytes()

    @pytest.mark.parametrize("name", ["model.bin", "модель ü €.bin", b"bytes-name.bin"])
    def test_path_kinds(self, trained, tmp_path, name):
        path = os.path.join(os.fsencode(tmp_path), name) if isinstance(name, bytes) else (
            tmp_path / name)
        trained.save(path)
        with trelvox.Network.load(path) as loaded:
            assert loaded.to_bytes() == trained.to_bytes()

    def test_save_replaces_an_existing_file(self, trained, tmp_path):
        path = tmp_path / "model.bin"
        path.write_bytes(b"old")
        trained.save(str(path))
        assert path.read_bytes() == trained.to_bytes()

    @pytest.mark.parametrize("path, error, match", [
        ("missing/folder/model.bin", OSError, "cannot write the model file"),
        ("bad\0name.bin", ValueError, "contains a zero character"),
        ("", ValueError, "path is empty"),
        pytest.param(b"\xff\xfe.bin", ValueError, "is not valid UTF-8",
                     marks=pytest.mark.skipif(sys.platform == "win32",
                                              reason="Windows paths are UTF-16")),
    ])
    def test_save_errors(self, trained, tmp_path, path, error, match):
        target = os.path.join(os.fsencode(tmp_path), path) if isinstance(path, bytes) else (
            str(tmp_path / path) if path and "\0" not in path else path)
        with pytest.raises(error, match=match):
            trained.save(target)

    @pytest.mark.parametrize("damage, match", [
        (lambda data: b"", "shorter than its header"),
        (lambda data: data[:30], "ends in the record of layer 2"),
        (lambda data: struct.pack("<i", -3) + data[4:], "header counts"),
        (lambda data: data[:-1], "not a valid Trelvox model file"),
        (lambda data: data + b"\0", "not a valid Trelvox model file"),
        (lambda data: data[:24] + struct.pack("<i", 4) + data[28:], "not a usable Trelvox model"),
        (lambda data: data[:4] + struct.pack("<i", 0) + data[8:], "not a valid Trelvox model file"),
        # What the library takes as stored, but no file it writes holds. The
        # 3-5-2 network's first layer record is at 20, its weights at 36 and
        # their transpose at 316; the first worker's layer record is at 980.
        (lambda data: data[:20] + struct.pack("<i", 9) + data[24:],
         r"layer 2 has another number \(9\)"),
        (lambda data: data[:32] + struct.pack("<i", 39) + data[36:],
         r"layer 2's pattern count \(39\) differs from its owner's \(40\)"),
        (lambda data: flipped(data, 316), "layer 2's transposed weights disagree with its weights"),
        (lambda data: flipped(data, 996, 1276),
         "worker 1's copy of layer 2 differs from the network's"),
    ])
    def test_damaged_files(self, trained, tmp_path, damage, match):
        path = tmp_path / "model.bin"
        path.write_bytes(damage(trained.to_bytes()))
        with pytest.raises(ValueError, match=match):
            trelvox.Network.load(path)

    def test_missing_file(self, tmp_path):
        with pytest.raises(FileNotFoundError):
            trelvox.Network.load(tmp_path / "none.bin")

    @pytest.mark.parametrize("duplicate", [pickle.loads, copy.copy, copy.deepcopy])
    def test_copies_are_independent_networks(self, trained, patterns, duplicate):
        X, _ = patterns
        other = duplicate(pickle.dumps(trained)) if duplicate is pickle.loads else (
            duplicate(trained))
        assert np.array_equal(other.recognize(X), trained.recognize(X))
        other.close()
        assert trained.recognize(X).shape == (40, 2)


class TestLifetime:
    def test_closed_network_refuses_calls(self, patterns):
        X, T = patterns
        with trelvox.Network(3, [2], 40) as network:
            pass
        assert network.closed
        network.close()
        for call in (lambda: network.recognize(X[0]), lambda: network.set_patterns(X, T[:, :2]),
                     lambda: network.learn(1, 1.0), lambda: network.to_bytes(),
                     lambda: network.output_count):
            with pytest.raises(ValueError, match="the network is closed"):
                call()
        with pytest.raises(ValueError, match="the network is closed"):
            with network:
                pass


@pytest.mark.skipif(not hasattr(os, "fork"), reason="the platform has no fork")
class TestFork:
    @pytest.mark.parametrize("network_in_child", ["inherited", "new"])
    def test_child_of_parallel_training_trains(self, patterns, network_in_child):
        X, T = patterns
        network = trelvox.Network(3, [5, 2], 40, workers=4)
        network.set_patterns(X, T)
        network.learn(3, 1.0)
        read, write = os.pipe()
        pid = os.fork()
        if pid == 0:  # the child reports its norma and leaves
            if network_in_child == "new":
                network = trelvox.Network(3, [5, 2], 40, workers=4)
                network.set_patterns(X, T)
            norma = network.learn(3, 1.0)
            network.close()
            os.write(write, repr(norma).encode())
            os._exit(0)
        os.close(write)
        with os.fdopen(read, "rb") as pipe:
            waiter = threading.Thread(target=lambda: os.waitpid(pid, 0))
            waiter.start()
            waiter.join(timeout=20)
            if waiter.is_alive():
                os.kill(pid, 9)
                waiter.join()
                pytest.fail("the forked child hung in training")
            reported = pipe.read().decode()
        if network_in_child == "inherited":
            assert reported == repr(network.learn(3, 1.0))
        else:
            assert float(reported) > 0.0
        network.close()
