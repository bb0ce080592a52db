#!/usr/bin/python3
"""Damaged sidecars and models against evaluate, predict and info.

Usage: damage_fuzz.py TRELVOX FIXTURES WORK SIDECARS MODELS
(TRELVOX best from the ASan build; WORK is emptied and filled.)
Trains four small pairs, then damages SIDECARS sidecars (JSON-aware or
byte by byte; NO_DIGEST=1 first drops their own digest, as in sidecars
written before they had one) and MODELS model files (their sidecar made
to fit them), and runs the commands on each. Prints the counts of
crashes, sanitizer reports, statuses other than 0/1/2, failures without
a message, and runs that exit 0, split by whether the output equals the
undamaged pair's.
"""
import concurrent.futures, copy, json, os, random, shutil, subprocess, sys

trelvox, fixtures, work, n_sidecars, n_models = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5])
shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
for name in ("flowers.csv", "sums.csv"):
    shutil.copy(os.path.join(fixtures, name), work)
env = dict(os.environ, ASAN_OPTIONS="detect_leaks=1", UBSAN_OPTIONS="print_stacktrace=1")

def run(args, cwd=work):
    p = subprocess.run([trelvox] + args, cwd=cwd, capture_output=True, env=env, timeout=120)
    return p.returncode, p.stdout, p.stderr

bases = {
    "minmax": ["flowers.csv", "--iterations", "20", "--hidden", "6", "--workers", "2"],
    "table": ["flowers.csv", "--iterations", "20", "--hidden", "6", "--workers", "2", "--scaling", "table"],
    "none": ["flowers.csv", "--iterations", "20", "--hidden", "6", "--workers", "3", "--scaling", "none"],
    "regression": ["sums.csv", "--iterations", "20", "--hidden", "5", "--workers", "2", "--regression"],
}
clean = {}
for name, args in bases.items():
    status, _, err = run(["train"] + args + ["--model", name + ".bin", "--quiet"])
    assert status == 0, err
    data = args[0]
    clean[name] = {c: run([c, name + ".bin", data])[1] for c in ("evaluate", "predict")}
    clean[name]["info"] = run(["info", name + ".bin"])[1]

def fnv(data):
    h = 0xcbf29ce484222325
    for b in data:
        h = ((h ^ b) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
    return "%016x" % h

POOL = [[], [1], [-2147483648], [1e308], [-1e308], -1, 0, 1, 2147483648, 1e308, -0.0, 0.5, "x", "", None, True,
        False, {}, {"a": 1}, [None], ["a"], [1.5], [0] * 1000, [[1]], "minmax", "table", "none", "regression",
        "classification", 18446744073709551615, -9223372036854775808, [2147483647], [0, 0], [1, 1]]

def paths(value, prefix=()):
    yield prefix
    if isinstance(value, dict):
        for k, v in value.items():
            yield from paths(v, prefix + (k,))
    elif isinstance(value, list):
        for i, v in enumerate(value):
            yield from paths(v, prefix + (i,))

def damage_json(sidecar, rng):
    s = copy.deepcopy(sidecar)
    for _ in range(rng.choice([1, 1, 1, 2, 3])):
        ps = [p for p in paths(s) if p]
        p = rng.choice(ps)
        holder = s
        for k in p[:-1]:
            holder = holder[k]
        action = rng.random()
        if action < 0.15 and isinstance(holder, dict):
            del holder[p[-1]]
        elif action < 0.25 and isinstance(holder[p[-1]], list) and holder[p[-1]]:
            holder[p[-1]] = holder[p[-1]][: rng.randrange(len(holder[p[-1]]))]
        elif action < 0.32 and isinstance(holder[p[-1]], list):
            holder[p[-1]] = holder[p[-1]] + [rng.choice(POOL)]
        elif action < 0.45 and isinstance(holder[p[-1]], (int, float)) and not isinstance(holder[p[-1]], bool):
            holder[p[-1]] = holder[p[-1]] + rng.choice([-1, 1, 1e300, -1e300, 0.5])
        else:
            holder[p[-1]] = rng.choice(POOL)
    return json.dumps(s, indent=2).encode(), "json:" + ".".join(str(k) for k in p)

def damage_bytes(data, rng):
    b = bytearray(data)
    kind = rng.choice(["flip", "truncate", "insert", "delete"])
    for _ in range(rng.randint(1, 4)):
        if not b:
            break
        at = rng.randrange(len(b))
        if kind == "flip":
            b[at] = rng.randrange(256)
        elif kind == "truncate":
            del b[at:]
        elif kind == "insert":
            b[at:at] = bytes(rng.randrange(256) for _ in range(rng.randint(1, 8)))
        else:
            del b[at:at + rng.randint(1, 8)]
    return bytes(b), "bytes:" + kind

jobs = []
rng = random.Random(2212)
for k in range(n_sidecars):
    base = rng.choice(list(bases))
    folder = os.path.join(work, "s%d" % k)
    os.makedirs(folder)
    shutil.copy(os.path.join(work, base + ".bin"), os.path.join(folder, "m.bin"))
    text = open(os.path.join(work, base + ".bin.json"), "rb").read()
    if os.environ.get("NO_DIGEST"):
        # A sidecar as written before sidecars had their own digest.
        plain = json.loads(text)
        del plain["sidecar_fnv1a64"]
        text = json.dumps(plain, indent=2).encode()
    if rng.random() < 0.7:
        damaged, how = damage_json(json.loads(text), rng)
    else:
        damaged, how = damage_bytes(text, rng)
    open(os.path.join(folder, "m.bin.json"), "wb").write(damaged)
    for command in ("evaluate", "predict"):
        jobs.append((folder, base, command, how))
for k in range(n_models):
    base = rng.choice(list(bases))
    folder = os.path.join(work, "m%d" % k)
    os.makedirs(folder)
    model = open(os.path.join(work, base + ".bin"), "rb").read()
    damaged, how = damage_bytes(model, rng)
    # Counts at the start and in the layer records are worth hitting on purpose.
    if rng.random() < 0.4 and len(damaged) > 40:
        b = bytearray(damaged)
        at = rng.randrange(0, min(len(b) - 4, 60)) // 4 * 4
        b[at:at + 4] = rng.choice([0, 1, 2, -1, 2**31 - 1, -2**31, 1 << 24, 3, 1000]).to_bytes(4, "little", signed=True)
        damaged, how = bytes(b), "count@%d" % at
    open(os.path.join(folder, "m.bin"), "wb").write(damaged)
    sidecar = json.loads(open(os.path.join(work, base + ".bin.json")).read())
    # A sidecar that fits the damaged model, so that the run gets to the model's checks.
    sidecar.pop("sidecar_fnv1a64", None)
    sidecar["model_bytes"] = len(damaged)
    sidecar["model_fnv1a64"] = fnv(damaged)
    open(os.path.join(folder, "m.bin.json"), "w").write(json.dumps(sidecar, indent=2))
    for command in ("info", "evaluate", "predict"):
        jobs.append((folder, base, command, how))

def one(job):
    folder, base, command, how = job
    data = os.path.join(work, bases[base][0])
    args = [command, "m.bin"] + ([] if command == "info" else [data])
    status, out, err = run(args, cwd=folder)
    return job, status, out, err

counts = {"runs": 0, "crash": 0, "sanitizer": 0, "odd status": 0, "status 0 same": 0, "status 0 differs": 0,
          "status 1": 0, "status 2": 0, "no message": 0}
examples = {}
differs = {}
with concurrent.futures.ThreadPoolExecutor(6) as pool:
    for job, status, out, err in pool.map(one, jobs):
        counts["runs"] += 1
        text = err.decode("utf-8", "replace")
        key = None
        if status < 0 or status >= 128:
            key = "crash"
        elif "Sanitizer" in text or "runtime error:" in text:
            key = "sanitizer"
        elif status not in (0, 1, 2):
            key = "odd status"
        elif status == 0:
            key = "status 0 same" if out == clean[job[1]][job[2]] else "status 0 differs"
            if key == "status 0 differs":
                field = job[3].split(".")[0]
                differs[field] = differs.get(field, 0) + 1
        else:
            key = "status %d" % status
            if not text.startswith("trelvox: "):
                counts["no message"] += 1
        counts[key] += 1
        if key in ("crash", "sanitizer", "odd status", "status 0 differs") and key not in examples:
            examples[key] = (job, status, text[:600])
        if key in ("status 0 differs",) and ("nan" in out.decode(errors="replace").lower()):
            counts["status 0 with nan"] = counts.get("status 0 with nan", 0) + 1
print(json.dumps(counts, indent=1))
print("status 0 with other output, by damaged field:", json.dumps(differs, sort_keys=True))
for key, value in examples.items():
    print("example", key, value)
