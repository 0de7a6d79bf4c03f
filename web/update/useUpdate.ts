import { useContext } from 'react';
import { UpdateContextObject, type UpdateContext } from './UpdateProvider';

export function useUpdate(): UpdateContext {
  const context = useContext(UpdateContextObject);
  if (!context) throw new Error('useUpdate must be used within UpdateProvider');
  return context;
}
