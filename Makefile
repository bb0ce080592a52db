# Thin front door over CMake; see README.md.
.PHONY: demo test fuzz bench peers clean

demo:
	@scripts/demo.sh

test:
	@scripts/test.sh

fuzz:
	@scripts/fuzz.sh

bench:
	@scripts/bench.sh

clean:
	rm -rf build
