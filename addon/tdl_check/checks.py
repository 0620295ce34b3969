"""Every check of the add-on's source text."""
from .exports import (check_exchanges, check_exports, check_field_tags, check_requests,
                      check_walked_voucher_methods)
from .flow import check_actions, check_period, check_urls
from .form import check_form, check_sections
from .parser import Addon
from .references import check_references
from .screens import check_grid, check_menus, check_texts, check_variables

CHECKS = [check_sections, check_references, check_field_tags, check_exports, check_exchanges, check_requests,
          check_menus, check_texts, check_variables, check_grid, check_period, check_actions, check_urls,
          check_walked_voucher_methods]


def check(text):
    errors = check_form(text)
    addon = Addon(text)
    for run in CHECKS:
        errors += run(addon)
    return errors
