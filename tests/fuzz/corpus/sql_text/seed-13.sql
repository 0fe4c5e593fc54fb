/* c */ SELECT T.Name FROM T // x
 WHERE Num != 2