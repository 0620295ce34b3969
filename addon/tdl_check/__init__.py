"""Static checker of the TallyPrime add-on Hisabot.tdl, by concern; addon_check.py is its command line."""
