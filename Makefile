# Thin front door over CMake; see README.md.
.PHONY: demo test fuzz bench peers package clean

demo:
	@scripts/demo.sh

test:
	@scripts/test.sh

fuzz:
	@scripts/fuzz.sh

bench:
	@scripts/bench.sh

# The peer comparison alone; REPETITIONS=N sets its repetitions (5).
peers:
	@scripts/bench.sh peers $(REPETITIONS)

package:
	@scripts/package.sh

clean:
	rm -rf build
