"""Fuzzes the trelvox command with damaged CSV files, best on the ASan+UBSan
build: train, predict, evaluate and normalize on the test fixtures with
fields replaced, bytes changed, lines cut or repeated and odd tokens put in
(NUL, bytes that are not UTF-8, byte-order marks, escape sequences, numbers
beyond a double, long fields). Every run must end with status 0, or 2 with a
message naming the file and a line; no sanitizer report, no timeout, no
output left by a failed run. Prints the counts; exits 1 on any other result.

    /usr/bin/python3 fuzz/cli_csv_fuzz.py build/asan/bin/trelvox \
        tools/cli/tests/fixtures /tmp/cli-fuzz 12000 SEED
"""
import os, random, subprocess, sys, shutil, concurrent.futures, collections

trelvox, fixtures, work, runs, seed = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5])
os.makedirs(work, exist_ok=True)
seeds = [open(os.path.join(fixtures, f), 'rb').read() for f in sorted(os.listdir(fixtures)) if f.endswith('.csv')]
good = [open(os.path.join(fixtures, f), 'rb').read() for f in ('flowers.csv', 'flowers.csv', 'sums.csv', 'patterns.csv')]
tokens = [b'1', b'0.5', b'-3', b'1e-300', b'12345678', b'setosa', b'virginica', b'', b',', b'"', b'""', b'\n', b'\r\n', b'\r', b'\0', b'\xe9', b'\xef\xbb\xbf', b'\xff\xfe', b'\x1b[31m',
          b'1e308', b'-1e308', b'1e-400', b'1e400', b'nan', b'inf', b'-inf', b'0x10', b' ', b'\t', b';',
          b'99999999999999999999', b'-0', b'+', b'.', b'e', b'A' * 5000, b'1,2,3\n', b'x,y,z\n', b'\xc3', b'\xf0\x9f\x98\x80']

def replace_field(rng, data):
    # One field of one line replaced by a token: the table stays rectangular.
    lines = data.split(b'\n')
    k = rng.randrange(len(lines))
    fields = lines[k].split(b',')
    fields[rng.randrange(len(fields))] = rng.choice(tokens)
    lines[k] = b','.join(fields)
    return bytearray(b'\n'.join(lines))

def mutate(rng):
    if rng.random() < 0.5:
        data = bytearray(rng.choice(good))
        for _ in range(rng.randint(1, 2)):
            data = replace_field(rng, data)
        return bytes(data)
    data = bytearray(rng.choice(seeds))
    for _ in range(rng.randint(1, 3)):
        op = rng.randrange(6)
        at = rng.randint(0, len(data))
        if op == 0 and data:
            del data[at:at + rng.randint(1, 20)]
        elif op == 1:
            data[at:at] = rng.choice(tokens)
        elif op == 2 and data:
            data[min(at, len(data) - 1)] = rng.randrange(256)
        elif op == 3:
            data = data[:at]
        elif op == 4:
            lines = data.split(b'\n')
            if len(lines) > 2:
                k = rng.randrange(len(lines)); lines.insert(rng.randrange(len(lines)), lines[k]); data = bytearray(b'\n'.join(lines))
        else:
            data[at:at] = rng.choice(tokens) * rng.randint(1, 50)
    return bytes(data)

def commands(path, rng):
    model = os.path.join(work, 'model.bin')
    pick = rng.randrange(10)
    if pick < 5:
        out = path + '.bin'
        extra = rng.choice([[], ['--regression'], ['--validation', '0.3'], ['--scaling', 'table'], ['--scaling', 'none'], ['--label', '1']])
        return [trelvox, 'train', path, '-m', out, '--iterations', '3', '--workers', '1', '--hidden', '4', '-q'] + extra, [out, out + '.json']
    if pick < 7:
        return [trelvox, 'predict', model, path], []
    if pick < 9:
        return [trelvox, 'evaluate', model, path], []
    out = path + '.norm'
    return [trelvox, 'normalize', path, '-o', out], [out]

def one(k):
    rng = random.Random(seed * 1000003 + k)
    path = os.path.join(work, f'f{k % 64}_{os.getpid()}.csv')
    with open(path, 'wb') as f:
        f.write(mutate(rng))
    args, outputs = commands(path, rng)
    env = dict(os.environ, ASAN_OPTIONS='detect_leaks=1', UBSAN_OPTIONS='print_stacktrace=1')
    try:
        p = subprocess.run(args, capture_output=True, env=env, timeout=120)
    except subprocess.TimeoutExpired:
        return ('timeout', args[1], path, b'')
    err = p.stderr
    for out in outputs:
        if os.path.exists(out) and p.returncode != 0:
            return ('written on failure', args[1], path, err)
        if os.path.exists(out): os.remove(out)
    if b'Sanitizer' in err or b'runtime error:' in err:
        shutil.copy(path, path + '.sanitizer'); return ('sanitizer', args[1], path, err)
    if p.returncode == 0:
        return ('ok', args[1], path, b'')
    if p.returncode == 2:
        name = os.path.basename(path).encode()
        if name in err and b'line ' in err:
            return ('rejected with file and line', args[1], path, b'')
        return ('rejected without file and line', args[1], path, err)
    shutil.copy(path, path + f'.status{p.returncode}')
    return (f'status {p.returncode}', args[1], path, err)

# A model for predict/evaluate, trained on the flowers.
subprocess.run([trelvox, 'train', os.path.join(fixtures, 'flowers.csv'), '-m', os.path.join(work, 'model.bin'), '--iterations', '5', '-q'], check=True)
counts = collections.Counter(); samples = collections.defaultdict(list)
with concurrent.futures.ThreadPoolExecutor(max_workers=int(os.environ.get('FUZZ_JOBS', '6'))) as pool:
    for kind, command, path, err in pool.map(one, range(runs)):
        counts[(kind, command)] += 1
        if kind not in ('ok', 'rejected with file and line') and len(samples[kind]) < 5:
            samples[kind].append((command, err.decode('utf-8', 'replace')[:300]))
total = sum(counts.values())
print('runs', total)
for (kind, command), n in sorted(counts.items()):
    print(f'{kind:32s} {command:10s} {n}')
for kind, items in samples.items():
    print('==', kind)
    for command, err in items: print(' ', command, err.replace('\n', ' | '))
sys.exit(1 if samples else 0)
