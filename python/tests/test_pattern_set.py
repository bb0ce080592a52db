import numpy as np
import pytest

import trelvox

TABLE = np.array([[0, 5, 10], [2, 2.25, 2.5], [2, 2.125, 2.25]])
# Row 1 is wide and divided by its own spread; row 2's spread is exactly a
# twentieth of the table's, still its own; row 3 is narrower, divided by 10.
NORMALISED = np.array([[0, 0.5, 1, 1], [0, 0.5, 1, 0.05], [0, 0.0125, 0.025, 0.025]])


@pytest.fixture
def table():
    with trelvox.PatternSet(TABLE) as patterns:
        yield patterns


def test_table(table):
    assert (table.min, table.max, table.row_width) == (0.0, 10.0, 4)
    assert np.array_equal(table.rows, NORMALISED)


def test_normalize_rows_with_the_tables_range(table):
    assert np.array_equal(table.normalize(TABLE), NORMALISED)
    assert np.array_equal(table.normalize(TABLE[2]), NORMALISED[2])
    assert np.array_equal(table.normalize([[1, 1.125, 1.25]]), [[0, 0.0125, 0.025, 0.025]])
    assert table.normalize(np.empty((0, 3))).shape == (0, 4)


@pytest.mark.parametrize("raw, match", [
    ([[0, np.nan, 10]], r"raw holds nan at row 0, column 1"),
    ([[0, 1, 2], [3, 4, np.inf]], r"raw holds inf at row 1, column 2"),
    ([[-np.inf, 1]], r"raw holds -inf at row 0, column 0"),
    ([[5, 5], [5, 5]], r"every value of raw is 5\.0: the table has no spread"),
    ([[-99999, -99999]], r"every value of raw is -99999\.0"),
])
def test_values_without_a_normalised_form(raw, match):
    with pytest.raises(ValueError, match=match):
        trelvox.PatternSet(raw)


@pytest.mark.parametrize("raw, match", [
    ([1, np.nan, 2], r"raw holds nan at row 0, column 1"),
    ([[1, 2, 3], [np.inf, 2, 3]], r"raw holds inf at row 1, column 0"),
])
def test_rows_without_a_normalised_form(table, raw, match):
    with pytest.raises(ValueError, match=match):
        table.normalize(raw)


def test_equal_values_within_a_row_are_a_narrow_row(table):
    with trelvox.PatternSet([[0, 10], [4, 4]]) as patterns:
        assert np.array_equal(patterns.rows, [[0, 1, 1], [0, 0, 0]])
    assert np.array_equal(table.normalize([7, 7, 7]), [0, 0, 0, 0])


@pytest.mark.parametrize("raw, shape, low, high", [
    (np.empty((0, 3)), (0, 4), 99999.0, -99999.0),
    (np.empty((2, 0)), (2, 1), 99999.0, -99999.0),
])
def test_empty_tables(raw, shape, low, high):
    with trelvox.PatternSet(raw) as patterns:
        assert (patterns.rows.shape, patterns.min, patterns.max) == (shape, low, high)


@pytest.mark.parametrize("raw, error, match", [
    (np.zeros(3), ValueError, "raw must be a 2-D array"),
    (np.zeros((2, 2, 2)), ValueError, "raw must be a 2-D array"),
    ([["a", "b"]], TypeError, "raw must hold real numbers"),
])
def test_bad_tables(raw, error, match):
    with pytest.raises(error, match=match):
        trelvox.PatternSet(raw)


@pytest.mark.parametrize("raw", [np.zeros(2), np.zeros((1, 4)), np.zeros((1, 1, 3))])
def test_bad_rows(table, raw):
    with pytest.raises(ValueError, match="raw must be a row of 3 values"):
        table.normalize(raw)


def test_closed_set_refuses_calls():
    patterns = trelvox.PatternSet(TABLE)
    patterns.close()
    patterns.close()
    with pytest.raises(ValueError, match="the pattern set is closed"):
        patterns.rows
    with pytest.raises(ValueError, match="the pattern set is closed"):
        patterns.normalize(TABLE[0])
