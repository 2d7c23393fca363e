# The screens an installation or a configure session ends on, as
# e2e_expect_screen prints them. Sourced after lib.sh.

saved_report=$(e2e_expect_screen \
  11 20 "Your selections have been setup in TN.EXE" \
  22 23 "☺  Enjoy The Power Of Software!  ☻")
abandoned_report=$(e2e_expect_screen \
  7 32 "Returning to DOS" \
  9 25 "No changes were made to TN.EXE" \
  11 29 "☺  Have a nice day!  ☻")
no_product_report=$(e2e_expect_screen \
  7 16 "The file TN.EXE is not in the current directory." \
  9 16 "In order to setup TN.EXE be sure ZERODUD.EXE and" \
  10 18 "TN.EXE or TN.PRG, are in the same directory.")
disk_full_screen=$(e2e_expect_screen \
  4 13 "The disk became full while expanding the program files." \
  5 12 "After this program terminates, you will need to free some" \
  6 8 "hard disk space.  You may then run this program (DAZUROR) again." \
  16 16 "Press C after having read the above instructions.")

# error_screen STATUS : the error screen of an installation that failed with
# STATUS, its line centred.
error_screen() {
  local line="An error has been reported while expanding the program files ($1)."
  e2e_expect_screen 4 $((40 - ${#line} / 2)) "$line" 16 22 "Press C after having read the above."
}
