"""Every public name of the package says what it is."""
import inspect

import pytest

import trelvox


def public_members():
    for name in trelvox.__all__:
        value = getattr(trelvox, name)
        if name.startswith("__"):
            continue
        yield name, value
        if inspect.isclass(value) and not issubclass(value, BaseException):
            for member, attribute in vars(value).items():
                if not member.startswith("_"):
                    yield f"{name}.{member}", attribute


@pytest.mark.parametrize("name, value", list(public_members()),
                         ids=lambda v: v if isinstance(v, str) else "")
def test_has_a_docstring(name, value):
    documented = value.fget if isinstance(value, property) else getattr(value, "__func__", value)
    assert (inspect.getdoc(documented) or "").strip(), f"{name} has no docstring"
