ษอออออออออออออออออออออออออออออออป
บ How to use the area code door บ
ศอออออออออออออออออออออออออออออออผ

  S  asks for a telephone area code and lists its boards, seven to a page.
     At "More:" press Enter or Y for the next page, N to stop,
     NS for no more pauses.
  I  lists the boards outside North America (area code 000).
  D  shows the area codes by name or by number.
  Q  returns to the board.
